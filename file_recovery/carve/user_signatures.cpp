/*
 * Turns the signature file into signatures of the format "custom": the file is read whole, each
 * line is parsed into an extension, an offset and a byte pattern, and each accepted entry is
 * registered through register_signature with header_check_custom as its check. Each accepted entry
 * is also pushed on user_signature_list. Parsing ends at the first malformed item, and the text
 * from there on is logged. header_check_custom walks that list for an entry whose bytes match at
 * its offset.
 */
#include "file_recovery/carve/user_signatures.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/carve/user_files.h"
#include "file_recovery/disk/alloc.h"
#include "file_recovery/disk/log.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#define SIGNATURE_FILE_NAME "sorvane.sig"
// A file larger than this (100 MiB) is not read at all.
#define SIGNATURE_FILE_MAX 104857600ull
#define PATTERN_INITIAL_SIZE 512u
// A found file is named "<sector>.<extension>" within CARVED_FILE_NAME_SIZE: the
// extension must fit whole after the longest sector number.
#define EXTENSION_MAX (CARVED_FILE_NAME_SIZE - 1u - 20u - 1u)

user_signature_t *user_signature_list = nullptr;

void user_signatures_free(void)
{
    while (user_signature_list != nullptr) {
        user_signature_t *next = user_signature_list->next;
        free(user_signature_list->extension);
        free(user_signature_list->bytes);
        free(user_signature_list);
        user_signature_list = next;
    }
}

static bool is_white(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// -1 marks a byte that is not a hex digit; callers test for >= 0 before using the value.
static int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

static bool is_hex_prefix(const char *p)
{
    return p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
}

// The byte of a character in quotes; *p is past it (and past its escape).
static uint8_t quoted_byte(const char **p)
{
    char c = *(*p)++;
    if (c != '\\')
        return static_cast<uint8_t>(c);
    c = *(*p)++;
    switch (c) {
    case 'b':
        return 8;
    case 'n':
        return 10;
    case 'r':
        return 13;
    case 't':
        return 9;
    case '0':
        return 0;
    default:
        return static_cast<uint8_t>(c);
    }
}

// A growing byte buffer: length bytes in use out of size allocated.
struct pattern_t {
    uint8_t *bytes;
    uint32_t length;
    uint32_t size;
};

static bool pattern_add(pattern_t *pattern, uint8_t byte)
{
    if (pattern->length == pattern->size) {
        // Doubling past this would overflow 32 bits; returning false makes the item malformed.
        if (pattern->size > UINT32_MAX / 2)
            return false;
        auto *grown = static_cast<uint8_t *>(realloc(pattern->bytes, pattern->size * 2u));
        if (grown == nullptr)
            return false;
        pattern->bytes = grown;
        pattern->size *= 2;
    }
    pattern->bytes[pattern->length++] = byte;
    return true;
}

// Names that would leave their folder, or lose their end, once they are part of a path.
static bool extension_refused(const char *extension)
{
    return strchr(extension, '/') != nullptr || strchr(extension, '\\') != nullptr ||
           strstr(extension, "..") != nullptr || strlen(extension) > EXTENSION_MAX;
}

// Takes ownership of extension: it is freed when refused, else it belongs to the new entry. The
// pattern is copied because the caller reuses its buffer for the next line.
static void register_entry(format_stat_t *stat, char *extension, const pattern_t *pattern, uint32_t offset)
{
    if (extension_refused(extension)) {
        log_message(LOG_LEVEL_WARNING, "Signature refused: extension %s\n", extension);
        free(extension);
        return;
    }
    log_message(LOG_LEVEL_INFO, "register a signature for %s\n", extension);
    auto *entry = static_cast<user_signature_t *>(zalloc_or_die(sizeof(user_signature_t)));
    entry->extension = extension;
    entry->bytes = static_cast<uint8_t *>(zalloc_or_die(pattern->length));
    memcpy(entry->bytes, pattern->bytes, pattern->length);
    entry->length = pattern->length;
    entry->offset = offset;
    // Only what the index took is kept: the header check reads every entry's bytes
    // inside the block, so an entry the index refused must not be there.
    if (register_signature(offset, entry->bytes, entry->length, header_check_custom, stat) != 0) {
        free(entry->bytes);
        free(entry->extension);
        free(entry);
        return;
    }
    entry->next = user_signature_list;
    user_signature_list = entry;
}

// Parses the pattern items of one line into pattern; returns the position of the
// line end or of the text end, or null with *error at the malformed item (at the
// text's end, so nothing is reported, for a lone quote that ends the text).
static const char *parse_pattern(const char *p, pattern_t *pattern, const char **error, bool *silent)
{
    // Items are separated by spaces, tabs, commas and the like; a newline is left out of that skip
    // because it ends the line's pattern.
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '\v' || *p == '\f' || *p == '\r' || *p == ',')
            p++;
        if (*p == '\n' || *p == '\0')
            return p;
        const char *item = p;
        bool ok = true;
        if (*p == '"') {
            p++;
            while (ok && *p != '"') {
                // A NUL inside the string, or a backslash just before the text's end, makes the
                // item malformed before quoted_byte could read past the text.
                if (*p == '\0' || (p[0] == '\\' && p[1] == '\0'))
                    ok = false;
                else
                    ok = pattern_add(pattern, quoted_byte(&p));
            }
            if (ok)
                p++;
        } else if (*p == '\'') {
            // A quote that is the text's last byte: the error is placed on the terminating NUL, so
            // the caller reports nothing.
            if (p[1] == '\0') {
                *silent = true;
                ok = false;
            } else {
                p++;
                if (p[0] == '\\' && p[1] == '\0')
                    ok = false;
                else
                    ok = pattern_add(pattern, quoted_byte(&p)) && *p == '\'';
                if (ok)
                    p++;
            }
        } else if (is_hex_prefix(p)) {
            p += 2;
            // Hex digits are taken in pairs: "0x414" adds 0x41, then stops at the lone '4', which
            // the next turn rejects as an unknown item.
            while (ok && hex_value(p[0]) >= 0 && hex_value(p[1]) >= 0) {
                ok = pattern_add(pattern, static_cast<uint8_t>(hex_value(p[0]) * 16 + hex_value(p[1])));
                p += 2;
            }
        } else {
            ok = false;
        }
        if (!ok) {
            *error = *silent ? item + 1 : item;
            return nullptr;
        }
    }
}

// Hex when "0x" is followed by a hex digit, else decimal: "0x200" and "512" both give 512. With no
// digit at all the offset is 0 and the cursor stays put.
static uint32_t parse_offset(const char **cursor)
{
    const char *p = *cursor;
    uint32_t value = 0;
    if (is_hex_prefix(p) && hex_value(p[2]) >= 0) {
        for (p += 2; hex_value(*p) >= 0; p++)
            value = value * 16 + static_cast<uint32_t>(hex_value(*p));
    } else {
        for (; *p >= '0' && *p <= '9'; p++)
            value = value * 10 + static_cast<uint32_t>(*p - '0');
    }
    *cursor = p;
    return value;
}

const char *signature_file_parse(format_stat_t *stat, const char *text)
{
    const char *p = text;
    pattern_t pattern{static_cast<uint8_t *>(zalloc_or_die(PATTERN_INITIAL_SIZE)), 0, PATTERN_INITIAL_SIZE};
    for (;;) {
        if (*p == '\0')
            break;
        // Only a '#' at the start of a line makes a comment; the line is skipped through its
        // newline.
        if (*p == '#') {
            while (*p != '\0' && *p != '\n')
                p++;
            if (*p == '\n')
                p++;
            continue;
        }
        // A line of nothing but white space is skipped.
        const char *q = p;
        while (*q != '\0' && *q != '\n' && is_white(*q))
            q++;
        if (*q == '\n' || *q == '\0') {
            p = *q == '\n' ? q + 1 : q;
            continue;
        }
        const char *extension_start = p;
        while (*p != '\0' && !is_white(*p))
            p++;
        // An extension that runs to the text's end has no pattern; parsing ends there with nothing
        // to report.
        if (*p == '\0')
            break;
        const size_t extension_length = static_cast<size_t>(p - extension_start);
        while (is_white(*p))
            p++;
        const uint32_t offset = parse_offset(&p);
        pattern.length = 0;
        const char *error = nullptr;
        bool silent = false;
        const char *line_end = parse_pattern(p, &pattern, &error, &silent);
        // A malformed item ends the whole parse; the returned position points at it.
        if (line_end == nullptr) {
            p = error;
            break;
        }
        p = line_end;
        if (pattern.length > 0) {
            auto *extension = static_cast<char *>(zalloc_or_die(extension_length + 1));
            memcpy(extension, extension_start, extension_length);
            register_entry(stat, extension, &pattern, offset);
        }
        if (*p == '\n')
            p++;
    }
    free(pattern.bytes);
    return p;
}

void register_signatures_custom(format_stat_t *stat)
{
    // Each pass reads the file afresh; the last reading's entries go first.
    user_signatures_free();
    FILE *f = user_file_open(SIGNATURE_FILE_NAME, "Open signature file %s\n");
    if (f == nullptr)
        return;
    struct stat st;
    // A file whose size cannot be read, or that exceeds SIGNATURE_FILE_MAX, is ignored without a
    // message.
    if (fstat(fileno(f), &st) != 0 || st.st_size < 0 || static_cast<uint64_t>(st.st_size) > SIGNATURE_FILE_MAX) {
        fclose(f);
        return;
    }
    const size_t size = static_cast<size_t>(st.st_size);
    // One byte more for the NUL that ends the text for the parser.
    auto *text = static_cast<char *>(zalloc_or_die(size + 1));
    const size_t got = fread(text, 1, size, f);
    fclose(f);
    if (got == size) {
        text[size] = '\0';
        const char *stop = signature_file_parse(stat, text);
        if (*stop != '\0')
            log_message(LOG_LEVEL_WARNING, "Can't parse signature: %s\n", stop);
    }
    free(text);
}

int header_check_custom(const uint8_t *buffer, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    for (const user_signature_t *s = user_signature_list; s != nullptr; s = s->next) {
        // The first entry in list order whose bytes match at its offset wins, so a later line of
        // the file takes precedence over an earlier one. The found file's extension points at the
        // entry's own string.
        if (memcmp(buffer + s->offset, s->bytes, s->length) == 0) {
            carved_file_reset(new_file);
            new_file->extension = s->extension;
            return 1;
        }
    }
    return 0;
}
