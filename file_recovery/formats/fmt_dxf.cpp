// Drawing exchange files, followed block by block to their "EOF" line (the one after
// a "0" group code), which ends them with its line end.
#include "file_recovery/formats/cad.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

#include <cstring>

static const char dxf_section_lf[] = "  0\nSECTION";
static const char dxf_section_crlf[] = "  0\r\nSECTION";
static const char dxf_comment_lf[] = "999\ndxflib";
static const char dxf_comment_crlf[] = "999\r\ndxflib";

int header_check_dxf(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    format_accept(new_file, "dxf");
    new_file->final_check = final_check_dxf;
    if (new_file->blocksize >= 3)
        new_file->block_check = block_check_dxf;
    return 1;
}

// Bytes after "EOF" that end the file: LF, CR LF, else none. When the bytes end
// before that is known, 0 unless at_end (the file itself ends there).
static uint64_t dxf_after_eof(const uint8_t *bytes, uint64_t size, uint64_t e, bool at_end)
{
    if (e >= size)
        return at_end ? e : 0;
    if (bytes[e] == '\n')
        return e + 1;
    if (bytes[e] != '\r')
        return e;
    if (e + 1 >= size)
        return at_end ? e : 0;
    return bytes[e + 1] == '\n' ? e + 2 : e;
}

static uint64_t dxf_line_end(const uint8_t *bytes, uint64_t first, uint64_t size, uint64_t at, bool at_end)
{
    if (!in_bounds(size, at, 3) || memcmp(bytes + at, "EOF", 3) != 0 || at < first + 1 || bytes[at - 1] != '\n')
        return 0;
    // The line before: "0", right-aligned with spaces, after a line end.
    uint64_t k = at - 1;
    if (k > first && bytes[k - 1] == '\r')
        k--;
    if (k <= first || bytes[k - 1] != '0')
        return 0;
    k--;
    while (k > first && bytes[k - 1] == ' ')
        k--;
    if (k <= first || bytes[k - 1] != '\n')
        return 0;
    return dxf_after_eof(bytes, size, at + 3, at_end);
}

uint64_t dxf_eof_line_end(const uint8_t *bytes, uint64_t first, uint64_t size, uint64_t at)
{
    return dxf_line_end(bytes, first, size, at, false);
}

int block_check_dxf(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    const block_window_t w = block_window(buffer, buffer_size, file);
    const uint8_t *bytes = nullptr;
    uint64_t first = 0;
    uint64_t length = 0;
    w.file_bytes(&bytes, &first, &length);
    // Lines that the last window showed whole with what follows them were judged
    // then: only an "EOF" that reaches the new block's first bytes is looked at again.
    const uint64_t from = w.file_size > first + 5 ? w.file_size - 5 - first : 0;
    for (uint64_t i = from; i + 3 <= length;) {
        const void *hit = memmem(bytes + i, length - i, "EOF", 3);
        if (hit == nullptr)
            break;
        i = static_cast<uint64_t>(static_cast<const uint8_t *>(hit) - bytes);
        const uint64_t end = dxf_eof_line_end(bytes, 0, length, i);
        if (end != 0) {
            file->expected_size = first + end;
            return DC_STOP;
        }
        i++;
    }
    file->expected_size = w.end();
    return DC_CONTINUE;
}

void final_check_dxf(carved_file_t *file)
{
    static const uint8_t lf_eof[] = {'\n', 'E', 'O', 'F'};
    const uint64_t written = file->size;
    uint64_t before = written;
    for (;;) {
        const uint64_t at = file_search_backwards(file->handle, lf_eof, before, sizeof(lf_eof));
        if (at == 0) {
            file->size = 0;
            return;
        }
        // The group code line before it, "EOF" and the line end after it.
        uint8_t around[48];
        const uint64_t lo = at > 40 ? at - 40 : 0;
        const int64_t n = file_read_at(file->handle, lo, around, at + 6 - lo);
        if (n < 0) {
            file->size = 0;
            return;
        }
        const uint64_t got = static_cast<uint64_t>(n);
        const uint64_t end = dxf_line_end(around, 0, got, at + 1 - lo, lo + got == written);
        if (end != 0) {
            file->size = lo + end;
            return;
        }
        before = at;
    }
}

void register_signatures_dxf(format_stat_t *stat)
{
    register_signature(0, dxf_section_lf, 11, header_check_dxf, stat);
    register_signature(0, dxf_section_crlf, 12, header_check_dxf, stat);
    register_signature(0, dxf_comment_lf, 10, header_check_dxf, stat);
    register_signature(0, dxf_comment_crlf, 11, header_check_dxf, stat);
}

const format_desc_t format_dxf = {
    "dxf",
    "Drawing Interchange File",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_dxf};
