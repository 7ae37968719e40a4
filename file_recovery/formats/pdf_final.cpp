// Finishing a written PDF: where it ends, when it was created, and its title in its
// file name.
#include "file_recovery/formats/pdf.h"

#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/formats/format_read.h"

#include <cstring>

static const uint8_t pdf_eof[] = {'%', 'E', 'O', 'F'};

void final_check_pdf(carved_file_t *file)
{
    truncate_at_last_footer(file, pdf_eof, sizeof(pdf_eof), 0);
    if (file->size == 0)
        return;
    extend_size_over_newline(file, 1 | 2 | 4);
    pdf_read_create_date(file);
}

void final_check_pdf_linearized(carved_file_t *file)
{
    const uint64_t L = file->expected_size;
    if (file->size < L || L == 0) {
        file->size = 0;
        return;
    }
    // An incremental update after the announced end belongs to the document.
    uint8_t after[64];
    const int64_t got = file_read_at(file->handle, L, after, sizeof(after));
    if (got > 0 && pdf_update_follows(after, static_cast<uint64_t>(got))) {
        final_check_pdf(file);
        return;
    }
    file->size = L;
    uint8_t tail[20];
    const uint64_t from = L > sizeof(tail) ? L - sizeof(tail) : 0;
    const int64_t n = file_read_at(file->handle, from, tail, L - from);
    if (n != static_cast<int64_t>(L - from) || memmem(tail, static_cast<size_t>(n), pdf_eof, 4) == nullptr) {
        file->size = 0;
        return;
    }
    pdf_read_create_date(file);
}

void pdf_read_create_date(carved_file_t *file)
{
    static const char key[] = "xap:CreateDate";
    const uint64_t key_length = sizeof(key) - 1;
    if (file->size == 0)
        return;
    uint8_t piece[4096];
    uint64_t matched = 0;
    for (uint64_t at = 0; at < file->size; at += sizeof(piece)) {
        const uint64_t want = file->size - at < sizeof(piece) ? file->size - at : sizeof(piece);
        const int64_t got = file_read_at(file->handle, at, piece, want);
        if (got <= 0)
            return;
        for (int64_t i = 0; i < got; i++) {
            if (piece[i] == static_cast<uint8_t>(key[matched]))
                matched++;
            else
                matched = piece[i] == static_cast<uint8_t>(key[0]) ? 1 : 0;
            if (matched < key_length)
                continue;
            uint8_t date[22];
            if (file_read_at(file->handle, at + static_cast<uint64_t>(i) + 1, date, sizeof(date)) !=
                static_cast<int64_t>(sizeof(date)))
                return;
            if (date[0] == '=' && (date[1] == '"' || date[1] == '\''))
                file->time = datetime_text_to_unix(date + 2);
            else if (date[0] == '>')
                file->time = datetime_text_to_unix(date + 1);
            return;
        }
    }
}

// The title's text from the string that starts at s (n bytes read), into out; 0 when
// the string is not closed within what was read (a writer that never closed it leaves
// the syntax after it there, which is no title).
static uint64_t pdf_title_text(uint8_t *s, uint64_t n, char *out, uint64_t out_size)
{
    uint64_t p = 0;
    while (p < n && (s[p] == ' ' || s[p] == '\t' || s[p] == '\r' || s[p] == '\n'))
        p++;
    if (p >= n)
        return 0;
    uint8_t *text = s + p + 1;
    uint64_t length = n - p - 1;
    // A hex string is closed by its '>'; its bytes then read as a literal string's,
    // to their end.
    bool closed = false;
    if (s[p] == '<') {
        const void *close = memchr(text, '>', length);
        if (close == nullptr)
            return 0;
        length = static_cast<uint64_t>(static_cast<const uint8_t *>(close) - text);
        // Hex digits in pairs become the string's bytes (in place: the bytes written
        // never pass those read).
        uint64_t w = 0;
        for (uint64_t r = 0; r + 1 < length; r += 2) {
            const int hi = pdf_hex_digit(text[r]);
            const int lo = pdf_hex_digit(text[r + 1]);
            if (hi < 0 || lo < 0)
                break;
            text[w++] = static_cast<uint8_t>(hi * 16 + lo);
        }
        length = w;
        closed = true;
    } else if (s[p] != '(') {
        return 0;
    }
    uint64_t o = 0;
    if (length >= 8 && memcmp(text, "\\376\\377", 8) == 0) {
        // Escaped byte-order mark: the characters, without their three-digit escapes.
        for (uint64_t r = 8; r < length;) {
            if (text[r] == ')') {
                closed = true;
                break;
            }
            if (text[r] == '\\' && r + 3 < length && text[r + 1] >= '0' && text[r + 1] <= '9') {
                r += 4;
                continue;
            }
            if (o + 1 < out_size)
                out[o++] = static_cast<char>(text[r]);
            r++;
        }
    } else if (length >= 3 && text[0] == 0xFE && text[1] == 0xFF && text[2] == 0x00) {
        // UTF-16 big-endian: the low bytes, up to a ')' in a high byte's place.
        for (uint64_t r = 3; r < length; r += 2) {
            if (text[r - 1] == ')' && r > 3) {
                closed = true;
                break;
            }
            if (o + 1 < out_size)
                out[o++] = static_cast<char>(text[r]);
        }
    } else {
        for (uint64_t r = 0; r < length; r++) {
            if (text[r] == ')') {
                closed = true;
                break;
            }
            if (o + 1 < out_size)
                out[o++] = static_cast<char>(text[r]);
        }
    }
    if (!closed)
        return 0;
    out[o] = '\0';
    // Titles that are a document's file name lose its extension.
    static const char *const dropped[] = {".doc", ".xls", ".docx", ".xlsx"};
    for (const char *ext : dropped) {
        const uint64_t e = strlen(ext);
        if (o >= e && memcmp(out + o - e, ext, e) == 0) {
            o -= e;
            out[o] = '\0';
            break;
        }
    }
    return o;
}

void rename_pdf(const char *path)
{
    static const uint8_t key[] = {'/', 'T', 'i', 't', 'l', 'e'};
    uint64_t size = 0;
    FILE *f = written_file_open(path, &size);
    if (f == nullptr)
        return;
    const uint64_t at = file_search_backwards(f, key, size, sizeof(key));
    uint8_t string[512];
    const int64_t got = at != 0 ? file_read_at(f, at + sizeof(key), string, sizeof(string)) : 0;
    fclose(f);
    if (got <= 0)
        return;
    char title[512];
    const uint64_t n = pdf_title_text(string, static_cast<uint64_t>(got), title, sizeof(title));
    if (n != 0)
        rename_file_with_text(path, title, static_cast<uint32_t>(n), 0, nullptr, 1, 64);
}
