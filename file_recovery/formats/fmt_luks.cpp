// LUKS volumes, versions 1 and 2: the version and the cipher name's first letter. No
// length: a volume runs until another header.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/disk_images.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t luks_magic[] = {'L', 'U', 'K', 'S', 0xBA, 0xBE};

int header_check_luks(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                      carved_file_t *new_file)
{
    uint16_t version = 0;
    if (!read_be16(buffer, buffer_size, 6, &version) || (version != 1 && version != 2) || buffer_size < 9)
        return 0;
    const uint8_t c = buffer[8];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
        return 0;
    format_accept(new_file, "luks");
    new_file->min_size = 512;
    return 1;
}

void register_signatures_luks(format_stat_t *stat)
{
    register_signature(0, luks_magic, sizeof(luks_magic), header_check_luks, stat);
}

const format_desc_t format_luks = {"luks", "LUKS encrypted file", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1,
                                   register_signatures_luks};
