// Web fonts, versions 1.0 ("wOFF") and 2.0 ("wOF2", the form web fonts ship in today):
// the header gives the length, and its metadata and private blocks must lie inside it.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/executables.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t woff_magic[] = {'w', 'O', 'F', 'F'};
static const uint8_t woff2_magic[] = {'w', 'O', 'F', '2'};

#define WOFF_HEADER 44u
#define WOFF2_HEADER 48u

// A block (offset, length) is absent (offset 0) or after the header and inside the file.
static bool woff_block_inside(uint32_t offset, uint32_t length, uint32_t file_length, uint32_t header)
{
    if (offset == 0)
        return true;
    return offset >= header && uint64_t{offset} + length <= file_length;
}

int header_check_woff(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                      carved_file_t *new_file)
{
    uint32_t length = 0, meta = 0, meta_length = 0, priv = 0, priv_length = 0;
    uint16_t reserved = 0;
    if (!read_be32(buffer, buffer_size, 8, &length) || !read_be16(buffer, buffer_size, 14, &reserved) ||
        !read_be32(buffer, buffer_size, 24, &meta) || !read_be32(buffer, buffer_size, 28, &meta_length) ||
        !read_be32(buffer, buffer_size, 36, &priv) || !read_be32(buffer, buffer_size, 40, &priv_length))
        return 0;
    if (length < WOFF_HEADER || reserved != 0 || !woff_block_inside(meta, meta_length, length, WOFF_HEADER) ||
        !woff_block_inside(priv, priv_length, length, WOFF_HEADER))
        return 0;
    return format_accept_sized(new_file, "woff", &format_woff, length);
}

// Version 2.0: the header is 48 bytes, the blocks' fields sit 4 bytes later, and the
// tables' compressed data, which follows the header and the table directory, must
// fit in the length too.
int header_check_woff2(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                       carved_file_t *new_file)
{
    uint32_t length = 0, compressed = 0, meta = 0, meta_length = 0, priv = 0, priv_length = 0;
    uint16_t tables = 0, reserved = 0;
    if (!read_be32(buffer, buffer_size, 8, &length) || !read_be16(buffer, buffer_size, 12, &tables) ||
        !read_be16(buffer, buffer_size, 14, &reserved) || !read_be32(buffer, buffer_size, 20, &compressed) ||
        !read_be32(buffer, buffer_size, 28, &meta) || !read_be32(buffer, buffer_size, 32, &meta_length) ||
        !read_be32(buffer, buffer_size, 40, &priv) || !read_be32(buffer, buffer_size, 44, &priv_length))
        return 0;
    // Each directory entry takes two bytes at least (flags, then the table's length).
    if (length < WOFF2_HEADER || reserved != 0 || tables == 0 ||
        uint64_t{WOFF2_HEADER} + 2u * tables + compressed > length ||
        !woff_block_inside(meta, meta_length, length, WOFF2_HEADER) ||
        !woff_block_inside(priv, priv_length, length, WOFF2_HEADER))
        return 0;
    return format_accept_sized(new_file, "woff2", &format_woff, length);
}

void register_signatures_woff(format_stat_t *stat)
{
    register_signature(0, woff_magic, sizeof(woff_magic), header_check_woff, stat);
    register_signature(0, woff2_magic, sizeof(woff2_magic), header_check_woff2, stat);
}

const format_desc_t format_woff = {
    "woff",
    "Web Open Font Format",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_woff};
