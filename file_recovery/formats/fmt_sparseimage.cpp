// Encrypted sparse disk images: known by the signature alone; an image runs until
// another header.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/disk_images.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t sparseimage_magic[] = {'e', 'n', 'c', 'r', 'c', 'd', 's', 'a'};

int header_check_sparseimage(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    return format_accept(new_file, "sparseimage");
}

void register_signatures_sparseimage(format_stat_t *stat)
{
    register_signature(0, sparseimage_magic, sizeof(sparseimage_magic), header_check_sparseimage, stat);
}

const format_desc_t format_sparseimage = {"sparseimage", "Filevault", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1,
                                          register_signatures_sparseimage};
