// lzop archives: known by the signature alone; no length, so an archive runs until
// another header or its maximum size.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/archives.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t lzo_magic[] = {0x89, 'L', 'Z', 'O', 0x00, 0x0D, 0x0A, 0x1A, 0x0A};

int header_check_lzo(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    return format_accept(new_file, "lzo");
}

void register_signatures_lzo(format_stat_t *stat)
{
    register_signature(0, lzo_magic, sizeof(lzo_magic), header_check_lzo, stat);
}

const format_desc_t format_lzo = {"lzo", "lzo archive", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_lzo};
