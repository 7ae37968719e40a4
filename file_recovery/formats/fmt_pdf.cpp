// PDF documents and Illustrator files stored as PDF.
#include "file_recovery/formats/pdf.h"

#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"
#include "file_recovery/formats/zip.h"

#include <cstring>

static const uint8_t pdf_magic[] = {'%', 'P', 'D', 'F', '-', '1'};
static const uint8_t pdf_eof[] = {'%', 'E', 'O', 'F'};

// The linearization dictionary lies in the first 512 bytes.
#define PDF_LINEARIZED_SPAN 512u
// Bytes after a PDF's end that tell whether an update follows.
#define PDF_UPDATE_LOOK 64u

// What the block check learnt of the bytes after the last "%EOF" line it saw.
struct pdf_state_t {
    uint64_t end_looked_at; // the end they follow; 0 before any was looked at
    bool update_follows;
};

int64_t pdf_search_bytes(const uint8_t *buffer, uint64_t size, const char *text, uint64_t length,
                         uint64_t last_start)
{
    if (length == 0 || length > size)
        return -1;
    const uint64_t last = last_start < size - length ? last_start : size - length;
    const void *hit = memmem(buffer, last + length, text, length);
    return hit == nullptr ? -1 : static_cast<const uint8_t *>(hit) - buffer;
}

int pdf_hex_digit(uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

static bool pdf_space(uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

static bool pdf_digit(uint8_t c)
{
    return c >= '0' && c <= '9';
}

bool pdf_update_follows(const uint8_t *bytes, uint64_t size)
{
    uint64_t p = 0;
    while (p < size && pdf_space(bytes[p]))
        p++;
    if (bytes_at(bytes, size, p, "xref", 4) || bytes_at(bytes, size, p, "startxref", 9))
        return true;
    // "<number> <generation> obj"
    for (int part = 0; part < 2; part++) {
        const uint64_t digits = p;
        while (p < size && pdf_digit(bytes[p]))
            p++;
        if (p == digits)
            return false;
        const uint64_t spaces = p;
        while (p < size && pdf_space(bytes[p]))
            p++;
        if (p == spaces)
            return false;
    }
    return bytes_at(bytes, size, p, "obj", 3);
}

// The length "/L" gives in the linearization dictionary that follows `from`, or 0 when
// there is none before the dictionary's end or it is not a sound length.
static uint64_t pdf_linearized_length(const uint8_t *buffer, uint64_t from)
{
    for (uint64_t p = from; p + 1 < PDF_LINEARIZED_SPAN && buffer[p] != '>'; p++) {
        if (buffer[p] != '/' || buffer[p + 1] != 'L')
            continue;
        p += 2;
        while (p < PDF_LINEARIZED_SPAN && pdf_space(buffer[p]) && buffer[p] != '\f')
            p++;
        uint64_t length = 0;
        uint32_t digits = 0;
        for (; p < PDF_LINEARIZED_SPAN && pdf_digit(buffer[p]); p++, digits++) {
            // More than 19 digits can't be a length: 64 bits would overflow.
            if (digits == 19)
                return 0;
            length = length * 10 + (buffer[p] - '0');
        }
        return length <= format_pdf.max_size ? length : 0;
    }
    return 0;
}

int header_check_pdf(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *in_progress,
                     carved_file_t *new_file)
{
    if (buffer_size < PDF_LINEARIZED_SPAN || buffer[6] < 0x20 || buffer[6] > 0x7E)
        return 0;
    // A PDF stored in an archive being carved stays in it.
    if (zip_entries_in_progress(in_progress))
        return 0;
    const bool illustrator = memmem(buffer, buffer_size, "<</Illustrator ", 15) != nullptr;
    carved_file_reset(new_file);
    new_file->extension = illustrator ? "ai" : "pdf";
    new_file->rename = illustrator ? nullptr : rename_pdf;
    const int64_t linearized = pdf_search_bytes(buffer, PDF_LINEARIZED_SPAN, "Linearized", 10, 502);
    const uint64_t length = linearized >= 0 ? pdf_linearized_length(buffer, static_cast<uint64_t>(linearized) + 10) : 0;
    if (length != 0) {
        new_file->expected_size = length;
        new_file->block_check = block_check_pdf_linearized;
        new_file->final_check = final_check_pdf_linearized;
    } else {
        new_file->block_check = block_check_pdf;
        new_file->final_check = final_check_pdf;
    }
    return 1;
}

int block_check_pdf(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    footer_track(buffer, buffer_size, file, pdf_eof, sizeof(pdf_eof), 0, true);
    // Whether an update follows the last end seen is told once enough of what follows
    // it is in the window (window index i holds file offset i + S - B).
    const uint64_t B = buffer_size / 2;
    const uint64_t S = file->size;
    const uint64_t end = file->expected_size;
    pdf_state_t *state = carved_file_state<pdf_state_t>(file);
    if (end != 0 && end != state->end_looked_at && end + B >= S && S + B - end >= PDF_UPDATE_LOOK) {
        state->end_looked_at = end;
        state->update_follows = pdf_update_follows(buffer + (end + B - S), S + B - end);
    }
    return DC_CONTINUE;
}

bool pdf_ended_before(const carved_file_t *file, const uint8_t *block, uint32_t buffer_size)
{
    const uint64_t end = file->expected_size;
    const uint64_t S = file->size;
    if (end == 0 || end > S)
        return false;
    const pdf_state_t *state = carved_file_state<pdf_state_t>(file);
    if (state->end_looked_at == end)
        return !state->update_follows;
    // Not looked at yet: what follows the end lies in the block before this one and in
    // this one.
    if (S - end > file->blocksize)
        return false;
    return !pdf_update_follows(block - (S - end), S - end + buffer_size);
}

int block_check_pdf_linearized(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    const uint64_t B = buffer_size / 2;
    const uint64_t S = file->size;
    const uint64_t L = file->expected_size;
    if (S + B < L)
        return DC_CONTINUE;
    if (L + B <= S)
        return DC_STOP;
    // The announced end lies in the window at index j; too little follows it there to
    // tell whether an update does: the next window tells.
    const uint64_t j = L + B - S;
    if (buffer_size - j < PDF_UPDATE_LOOK)
        return DC_CONTINUE;
    if (!pdf_update_follows(buffer + j, buffer_size - j))
        return DC_STOP;
    // Updated after it was written: it goes on to the last "%EOF" line, its announced
    // end until one is seen.
    file->block_check = block_check_pdf;
    return block_check_pdf(buffer, buffer_size, file);
}

void register_signatures_pdf(format_stat_t *stat)
{
    register_signature(0, pdf_magic, sizeof(pdf_magic), header_check_pdf, stat);
}

const format_desc_t format_pdf = {"pdf", "Portable Document Format, Adobe Illustrator", 0, FORMAT_MAX_SIZE_DEFAULT,
                                  1, 1, register_signatures_pdf};
