// Password databases of the second generation, known by their signature alone; their header takes at least 124 bytes.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/databases.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

static const uint8_t kdbx_magic[] = {0x03, 0xD9, 0xA2, 0x9A, 0x67, 0xFB, 0x4B, 0xB5};

int header_check_kdbx(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    return format_accept_min(new_file, "kdbx", 124);
}

void register_signatures_kdbx(format_stat_t *stat)
{
    register_signature(0, kdbx_magic, sizeof(kdbx_magic), header_check_kdbx, stat);
}

const format_desc_t format_kdbx = {"kdbx", "KeePassX", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_kdbx};
