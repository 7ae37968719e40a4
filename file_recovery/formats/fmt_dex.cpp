// Dalvik bytecode: the header gives the file's size.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/executables.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t dex_magic[] = {'d', 'e', 'x', '\n'};

int header_check_dex(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint32_t file_size = 0, header_size = 0;
    // A version of three digits and a zero: "035" 00.
    if (!in_bounds(buffer_size, 4, 4) || !is_digit(buffer[4]) || !is_digit(buffer[5]) || !is_digit(buffer[6]) ||
        buffer[7] != 0 || !read_u32(buffer, buffer_size, 32, &file_size) ||
        !read_u32(buffer, buffer_size, 36, &header_size))
        return 0;
    // The header must be at least 40 bytes and smaller than the file, so a file_size of 0, or one
    // not above the header, is refused. For example, a header of 112 with a file of 5000 passes.
    if (header_size <= 39 || header_size >= file_size)
        return 0;
    // The file is carved to the size read at offset 32, not to the header's size.
    return format_accept_sized(new_file, "dex", &format_dex, file_size);
}

void register_signatures_dex(format_stat_t *stat)
{
    register_signature(0, dex_magic, sizeof(dex_magic), header_check_dex, stat);
}

const format_desc_t format_dex = {"dex", "Dalvik", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_dex};
