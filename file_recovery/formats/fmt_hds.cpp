// Parallels disk images, in both header forms (the one of images with an extended
// format, which is what qemu-img writes): the signature and the nonzero geometry
// fields. No length: an image runs until another header or its maximum size.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/disk_images.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t hds_magic[] = {'W', 'i', 't', 'h', 'o', 'u', 't', 'F', 'r', 'e',
                                    'e', 'S', 'p', 'a', 'c', 'e', 0x02, 0x00, 0x00, 0x00};
static const uint8_t hds_magic_ext[] = {'W', 'i', 't', 'h', 'o', 'u', 'F', 'r', 'e', 'S',
                                        'p', 'a', 'c', 'E', 'x', 't', 0x02, 0x00, 0x00, 0x00};

int header_check_hds(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    if (!in_bounds(buffer_size, 20, 20))
        return 0;
    for (uint32_t at : {20u, 24u, 28u, 36u})
        if (load_u32(buffer + at) == 0)
            return 0;
    return format_accept(new_file, "hds");
}

void register_signatures_hds(format_stat_t *stat)
{
    register_signature(0, hds_magic, sizeof(hds_magic), header_check_hds, stat);
    register_signature(0, hds_magic_ext, sizeof(hds_magic_ext), header_check_hds, stat);
}

const format_desc_t format_hds = {"hds", "Parallels disk image", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1,
                                  register_signatures_hds};
