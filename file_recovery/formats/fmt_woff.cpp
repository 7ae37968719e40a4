// Web fonts: the header gives the length, and its metadata and private blocks must
// lie inside it.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/executables.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t woff_magic[] = {'w', 'O', 'F', 'F'};

// A block (offset, length) is absent (offset 0) or after the header and inside the file.
static bool woff_block_inside(uint32_t offset, uint32_t length, uint32_t file_length)
{
    if (offset == 0)
        return true;
    return offset >= 44 && uint64_t{offset} + length <= file_length;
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
    if (length <= 43 || reserved != 0 || !woff_block_inside(meta, meta_length, length) ||
        !woff_block_inside(priv, priv_length, length))
        return 0;
    return format_accept_sized(new_file, "woff", &format_woff, length);
}

void register_signatures_woff(format_stat_t *stat)
{
    register_signature(0, woff_magic, sizeof(woff_magic), header_check_woff, stat);
}

const format_desc_t format_woff = {
    "woff",
    "Web Open Font Format",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_woff};
