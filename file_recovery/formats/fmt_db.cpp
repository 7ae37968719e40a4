// Berkeley DB files (little-endian btree and hash, versions 8 and 9): the magic and
// version at 12. The metadata page (page number 0 at 8, page type 8 for hash or 9 for
// btree at 25) gives the length: pages count from 0 to the last page number (u32 at
// 32), each of the page size (u32 at 20, a power of two from 512 to 64 KiB).
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/databases.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

static const uint8_t db_magic1[] = {0x61, 0x15, 0x06, 0x00, 0x08, 0x00, 0x00, 0x00};
static const uint8_t db_magic2[] = {0x61, 0x15, 0x06, 0x00, 0x09, 0x00, 0x00, 0x00};
static const uint8_t db_magic3[] = {0x62, 0x31, 0x05, 0x00, 0x08, 0x00, 0x00, 0x00};
static const uint8_t db_magic4[] = {0x62, 0x31, 0x05, 0x00, 0x09, 0x00, 0x00, 0x00};

int header_check_db(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                    carved_file_t *new_file)
{
    uint32_t number = 1, page = 0, last = 0;
    uint8_t type = 0;
    if (read_u32(buffer, buffer_size, 8, &number) && number == 0 && read_u8(buffer, buffer_size, 25, &type) &&
        (type == 8 || type == 9) && read_u32(buffer, buffer_size, 20, &page) &&
        read_u32(buffer, buffer_size, 32, &last) && page >= 512 && page <= 65536 && (page & (page - 1)) == 0) {
        format_accept_sized(new_file, "db", &format_db, (uint64_t{last} + 1) * page);
        new_file->min_size = 20;
        return 1;
    }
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
