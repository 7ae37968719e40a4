// SunPCI disk images: known by the signature alone; an image runs until another
// header or its maximum size.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/disk_images.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t diskimage_magic[] = {'S', 'P', 'C', 'I'};

int header_check_diskimage(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    return format_accept(new_file, "diskimage");
}

void register_signatures_diskimage(format_stat_t *stat)
{
    register_signature(12, diskimage_magic, sizeof(diskimage_magic), header_check_diskimage, stat);
}

const format_desc_t format_diskimage = {"diskimage", "SunPCI Disk Image", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1,
                                        register_signatures_diskimage};
