// TrueType and OpenType fonts (TrueType outlines, or CFF outlines behind the "OTTO"
// tag): the table directory's search fields must agree with its table count, and the
// furthest table gives the file's end.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/executables.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

// Version 1.0 and the high byte of the table count, which is never above 255.
static const uint8_t ttf_magic[] = {0x00, 0x01, 0x00, 0x00, 0x00};
static const uint8_t otf_magic[] = {'O', 'T', 'T', 'O', 0x00};

uint64_t ttf_tables_end(const uint8_t *buffer, uint64_t buffer_size, uint16_t tables)
{
    if (!in_bounds(buffer_size, 12, uint64_t{tables} * 16))
        return 0;
    uint64_t end = 0;
    for (uint32_t k = 0; k < tables; k++) {
        const uint64_t table_end = uint64_t{load_be32(buffer + 20 + 16 * k)} + load_be32(buffer + 24 + 16 * k);
        if (table_end > end)
            end = table_end;
    }
    // Tables are padded to 4 bytes, the last one too.
    return (end + 3) & ~uint64_t{3};
}

int header_check_ttf(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint16_t tables = 0, search_range = 0, selector = 0, range_shift = 0;
    if (!read_be16(buffer, buffer_size, 4, &tables) || !read_be16(buffer, buffer_size, 6, &search_range) ||
        !read_be16(buffer, buffer_size, 8, &selector) || !read_be16(buffer, buffer_size, 10, &range_shift))
        return 0;
    uint16_t log2 = 0;
    while ((2u << log2) <= tables)
        log2++;
    if (selector != log2 || search_range != (16u << selector) || 16u * tables != uint32_t{range_shift} + search_range)
        return 0;
    // The directory read above holds the tag's first byte.
    const char *extension = buffer[0] == 'O' ? "otf" : "ttf";
    const uint64_t end = ttf_tables_end(buffer, buffer_size, tables);
    if (end == 0)
        return format_accept(new_file, extension);
    return format_accept_sized(new_file, extension, &format_ttf, end);
}

void register_signatures_ttf(format_stat_t *stat)
{
    register_signature(0, ttf_magic, sizeof(ttf_magic), header_check_ttf, stat);
    register_signature(0, otf_magic, sizeof(otf_magic), header_check_ttf, stat);
}

const format_desc_t format_ttf = {
    "ttf",
    "TrueType Font",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_ttf};
