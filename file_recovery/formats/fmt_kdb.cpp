// Password databases of the first generation, known by their signature; their header takes at least 124 bytes.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/databases.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

// The fifth byte, 0x65, is the only byte that differs from the kdbx signature, which has 0x67.
static const uint8_t kdb_magic[] = {0x03, 0xD9, 0xA2, 0x9A, 0x65, 0xFB, 0x4B, 0xB5};

int header_check_kdb(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    if (!bytes_at(buffer, buffer_size, 0, kdb_magic, 8))
        return 0;
    // 124 is passed as the minimum size; nothing read here bounds where the file ends.
    return format_accept_min(new_file, "kdb", 124);
}

void register_signatures_kdb(format_stat_t *stat)
{
    register_signature(0, kdb_magic, sizeof(kdb_magic), header_check_kdb, stat);
}

const format_desc_t format_kdb = {"kdb", "KeePassX", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_kdb};
