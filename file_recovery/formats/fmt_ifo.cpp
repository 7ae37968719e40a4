// DVD video manager and title set information files: the header gives the last
// sector of the file.
#include "file_recovery/formats/video.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

int header_check_ifo(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint32_t last_sector = 0;
    const bool manager = bytes_at(buffer, buffer_size, 0, "DVDVIDEO-VMG", 12);
    if (!(manager || bytes_at(buffer, buffer_size, 0, "DVDVIDEO-VTS", 12)) ||
        !read_be32(buffer, buffer_size, 28, &last_sector))
        return 0;
    // In 64 bits: the last sector 0xFFFFFFFF must not wrap to a size of 0.
    return format_accept_sized(new_file, "ifo", &format_ifo, (uint64_t{last_sector} + 1) * 2048);
}

void register_signatures_ifo(format_stat_t *stat)
{
    register_signature(0, "DVDVIDEO-VMG", 12, header_check_ifo, stat);
    register_signature(0, "DVDVIDEO-VTS", 12, header_check_ifo, stat);
}

const format_desc_t format_ifo = {
    "ifo",
    "DVD Video manager or title set",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_ifo};
