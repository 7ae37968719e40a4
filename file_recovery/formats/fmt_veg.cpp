// Video editor projects: a RIFF-like header whose length field gives the file's size.
#include "file_recovery/formats/video.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

int header_check_veg(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint32_t length = 0;
    // Offset 16 holds the file's length; a value below 20, or a buffer too short to read it,
    // rejects the head.
    if (!read_u32(buffer, buffer_size, 16, &length) || length < 20)
        return 0;
    // That length becomes the carved file's size through format_accept_sized.
    return format_accept_sized(new_file, "veg", &format_veg, length);
}

void register_signatures_veg(format_stat_t *stat)
{
    register_signature(0, "riff.", 5, header_check_veg, stat);
}

const format_desc_t format_veg = {
    "veg",
    "Sony Vegas",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_veg};
