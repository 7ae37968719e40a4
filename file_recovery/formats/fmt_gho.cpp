// Ghost images: the signature and two header words. No length: an image runs until
// another header.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/disk_images.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t gho_magic[] = {0xFE, 0xEF, 0x01};

int header_check_gho(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint32_t a = 0;
    uint32_t b = 1;
    // The words at 8 and 12 must read 0x00000101 and 0. If the buffer is too short to read either
    // one, the hit is dropped.
    if (!read_u32(buffer, buffer_size, 8, &a) || !read_u32(buffer, buffer_size, 12, &b) || a != 0x00000101 || b != 0)
        return 0;
    // No length or end check is set, so the image's end is not taken from its own bytes.
    return format_accept(new_file, "gho");
}

void register_signatures_gho(format_stat_t *stat)
{
    register_signature(0, gho_magic, sizeof(gho_magic), header_check_gho, stat);
}

const format_desc_t format_gho = {"gho", "Ghost", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_gho};
