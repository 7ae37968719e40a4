// Netpbm pictures: PBM, PGM and PPM, plain (text) and raw. With a comment line after
// the magic (as GIMP writes them), or, raw, with the size right after it (as netpbm and
// Pillow write them). A raw picture's header gives its end (width × height samples after
// the single white-space byte that ends the header); a plain one runs to the next file
// found.
#include "file_recovery/formats/pictures.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

// The magic and the start of a comment line (the plain kinds), the magic alone (the raw
// kinds, with a comment or without).
static const char pnm_magic[6][6] = {"P1\n# ", "P2\n# ", "P3\n# ", "P4\n", "P5\n", "P6\n"};

static bool pnm_space(uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A decimal number at *at from 1 to max, and the white space after it: at least one
// byte, exactly one after the last field (the picture's bytes follow it).
static bool pnm_number(const uint8_t *buffer, uint32_t buffer_size, uint32_t *at, uint32_t max, bool last,
                       uint32_t *number)
{
    uint64_t value = 0;
    uint32_t digits = 0;
    for (; *at < buffer_size && is_digit(buffer[*at]) && digits < 10; ++*at, digits++)
        value = value * 10 + (buffer[*at] - '0');
    if (digits == 0 || value == 0 || value > max || *at >= buffer_size || !pnm_space(buffer[*at]))
        return false;
    *number = static_cast<uint32_t>(value);
    ++*at;
    while (!last && *at < buffer_size && pnm_space(buffer[*at]))
        ++*at;
    return true;
}

// Comment lines between the fields (as GIMP writes one after the magic), where the
// header's first one is well formed.
static void pnm_skip_comments(const uint8_t *buffer, uint32_t buffer_size, uint32_t *at, bool comments)
{
    while (comments && *at < buffer_size && buffer[*at] == '#') {
        while (*at < buffer_size && buffer[*at] != '\n')
            ++*at;
        while (*at < buffer_size && pnm_space(buffer[*at]))
            ++*at;
    }
}

// A raw header: width, height and, but for bitmaps, the largest sample value; *size
// gets the picture's length, header included.
static bool pnm_raw_header(const uint8_t *buffer, uint32_t buffer_size, int kind, bool comments, uint64_t *size)
{
    const bool bitmap = kind == 3;
    uint32_t at = 3, width = 0, height = 0, max = 1;
    pnm_skip_comments(buffer, buffer_size, &at, comments);
    if (!pnm_number(buffer, buffer_size, &at, UINT32_MAX, false, &width))
        return false;
    pnm_skip_comments(buffer, buffer_size, &at, comments);
    if (!pnm_number(buffer, buffer_size, &at, UINT32_MAX, bitmap, &height))
        return false;
    if (!bitmap) {
        pnm_skip_comments(buffer, buffer_size, &at, comments);
        if (!pnm_number(buffer, buffer_size, &at, 65535, true, &max))
            return false;
    }
    const uint64_t samples = kind == 5 ? 3 : 1, depth = max > 255 ? 2 : 1;
    const uint64_t row = bitmap ? (static_cast<uint64_t>(width) + 7) / 8 : width * samples * depth;
    if (row > (UINT64_MAX >> 1) / height)
        return false;
    *size = at + row * height;
    return true;
}

int header_check_pnm(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    if (!in_bounds(buffer_size, 0, 8))
        return 0;
    // P1 and P4 bitmaps, P2 and P5 grey maps, P3 and P6 pixel maps.
    static const char *const extensions[] = {"pbm", "pgm", "ppm"};
    const int kind = buffer[1] - '1';
    if (kind < 0 || kind > 5)
        return 0;
    const bool comment = buffer[3] == '#' && buffer[4] == ' ';
    if (comment && (!format_printable(buffer[5]) || !format_printable(buffer[6]) || !format_printable(buffer[7])))
        return 0;
    uint64_t size = 0;
    const bool sized = kind >= 3 && pnm_raw_header(buffer, buffer_size, kind, comment, &size);
    if (!comment && !sized)
        return 0;
    if (sized)
        return format_accept_sized(new_file, extensions[kind % 3], &format_pnm, size);
    return format_accept(new_file, extensions[kind % 3]);
}

void register_signatures_pnm(format_stat_t *stat)
{
    for (const char *magic : pnm_magic)
        register_signature(0, magic, static_cast<uint32_t>(strlen(magic)), header_check_pnm, stat);
}

const format_desc_t format_pnm = {
    "pnm",
    "Netpbm (PBM/PGM/PPM)",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_pnm};
