// Berkeley DB files (little-endian btree and hash, versions 8 and 9): the magic and version at 12.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/databases.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

static const uint8_t db_magic1[] = {0x61, 0x15, 0x06, 0x00, 0x08, 0x00, 0x00, 0x00};
static const uint8_t db_magic2[] = {0x61, 0x15, 0x06, 0x00, 0x09, 0x00, 0x00, 0x00};
static const uint8_t db_magic3[] = {0x62, 0x31, 0x05, 0x00, 0x08, 0x00, 0x00, 0x00};
static const uint8_t db_magic4[] = {0x62, 0x31, 0x05, 0x00, 0x09, 0x00, 0x00, 0x00};

int header_check_db(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    return format_accept_min(new_file, "db", 20);
}

void register_signatures_db(format_stat_t *stat)
{
    register_signature(12, db_magic1, sizeof(db_magic1), header_check_db, stat);
    register_signature(12, db_magic2, sizeof(db_magic2), header_check_db, stat);
    register_signature(12, db_magic3, sizeof(db_magic3), header_check_db, stat);
    register_signature(12, db_magic4, sizeof(db_magic4), header_check_db, stat);
}

const format_desc_t format_db = {"db", "Berkeley DB (Little Endian)",
                                  0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_db};
