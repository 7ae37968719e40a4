// Cineon/DPX pictures in either byte order ("SDPX" big-endian, "XPDS" little-endian):
// the header gives the file's length and its creation date.
#include "file_recovery/formats/pictures.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t dpx_be_magic[] = {'S', 'D', 'P', 'X'};
static const uint8_t dpx_le_magic[] = {'X', 'P', 'D', 'S'};

int header_check_dpx(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    const ordered_block header{buffer, buffer_size, bytes_at(buffer, buffer_size, 0, dpx_be_magic, 4)};
    uint32_t version_tail = 1, file_size = 0;
    // Version 2.0 is what today's writers put there; 1.0 is the older one.
    if ((!bytes_at(buffer, buffer_size, 8, "V1.0", 4) && !bytes_at(buffer, buffer_size, 8, "V2.0", 4)) ||
        !read_u32(buffer, buffer_size, 12, &version_tail) || version_tail != 0 || !header.r32(16, &file_size) ||
        file_size < 19)
        return 0;
    format_accept_sized(new_file, "dpx", &format_dpx, file_size);
    if (in_bounds(buffer_size, 136, 19))
        new_file->time = datetime_text_to_unix(buffer + 136); // "YYYY:MM:DD:hh:mm:ss"
    return 1;
}

void register_signatures_dpx(format_stat_t *stat)
{
    register_signature(0, dpx_be_magic, sizeof(dpx_be_magic), header_check_dpx, stat);
    register_signature(0, dpx_le_magic, sizeof(dpx_le_magic), header_check_dpx, stat);
}

const format_desc_t format_dpx = {
    "dpx",
    "Cineon image file/SMTPE DPX",
    0, 10485760, 1, 1, register_signatures_dpx};
