// Paradox-style tables, known by their signature.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/databases.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

// Registers a six-byte signature at offset 0. Any buffer that starts with it is accepted with no
// length set, so the file runs until the scan finds the next header.
static const uint8_t DB_magic[] = {0x19, 0x01, 0x00, 0x08, 0x02, 0x20};

int header_check_DB(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                    carved_file_t *new_file)
{
    // This repeats the index's match over the same six bytes, which also refuses a buffer shorter
    // than the signature.
    if (!bytes_at(buffer, buffer_size, 0, DB_magic, 6))
        return 0;
    return format_accept(new_file, "DB");
}

void register_signatures_DB(format_stat_t *stat)
{
    register_signature(0, DB_magic, sizeof(DB_magic), header_check_DB, stat);
}

const format_desc_t format_DB = {"DB", "", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_DB};
