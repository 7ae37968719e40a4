// Console disk images with their 16-byte header: 65,500 bytes a disk side.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/executables.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t fds_magic[] = {'F', 'D', 'S', 0x1A};

int header_check_fds(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint8_t sides = 0;
    // The number of disk sides is the byte at offset 4. A buffer too short to hold that byte is
    // refused.
    if (!read_u8(buffer, buffer_size, 4, &sides))
        return 0;
    // The size is the 16-byte header plus 65500 bytes per side. For example, 2 sides give 2 *
    // 65500 + 16 = 131016 bytes, and 0 sides give the header alone.
    format_accept_sized(new_file, "fds", &format_fds, uint64_t{sides} * 65500 + 16);
    // A carve shorter than its own 16-byte header is too small to keep.
    new_file->min_size = 16;
    return 1;
}

void register_signatures_fds(format_stat_t *stat)
{
    register_signature(0, fds_magic, sizeof(fds_magic), header_check_fds, stat);
}

const format_desc_t format_fds = {
    "fds",
    "fwNES Disk Image (with header)",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 0, register_signatures_fds};
