// Fujifilm raw pictures: the header lists where the preview, the sensor header and the
// sensor data lie; the file ends after the last of them.
#include "file_recovery/formats/pictures.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t raf_magic[] = {'F', 'U', 'J', 'I', 'F', 'I', 'L', 'M', 'C', 'C', 'D', '-', 'R', 'A', 'W', ' '};

int header_check_raf(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint64_t end = 0;
    for (uint64_t at = 84; at <= 100; at += 8) {
        uint32_t offset = 0, length = 0;
        if (!read_be32(buffer, buffer_size, at, &offset) || !read_be32(buffer, buffer_size, at + 4, &length))
            return 0;
        if (offset != 0 && offset < 108)
            return 0;
        if (uint64_t{offset} + length > end)
            end = uint64_t{offset} + length;
    }
    if (end <= 107)
        return 0;
    format_accept(new_file, "raf");
    new_file->expected_size = expected_size_clamp(&format_raf, end);
    // Stopped at its end, so the files after it are found.
    new_file->block_check = block_check_expected_size;
    new_file->final_check = final_check_truncate_expected;
    return 1;
}

void register_signatures_raf(format_stat_t *stat)
{
    register_signature(0, raf_magic, sizeof(raf_magic), header_check_raf, stat);
}

const format_desc_t format_raf = {
    "raf",
    "Raw Fujifilm picture",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_raf};
