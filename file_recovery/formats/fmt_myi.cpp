// MySQL tables: index files (MYI) and table definitions (frm, whose bytes 2, 3 and 5
// give the definition's version, the legacy table type and a reserved zero).
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/databases.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

static const uint8_t myi_magic[] = {0xFE, 0xFE, 0x07, 0x01};
static const uint8_t frm_magic[] = {0xFE, 0x01};

int header_check_myi(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    return format_accept(new_file, "MYI");
}

int header_check_mysql_frm(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    if (!in_bounds(buffer_size, 0, 6) || buffer[2] < 7 || buffer[2] > 10 || buffer[3] != 9 || buffer[5] != 0)
        return 0;
    return format_accept(new_file, "frm");
}

void register_signatures_myi(format_stat_t *stat)
{
    register_signature(0, myi_magic, sizeof(myi_magic), header_check_myi, stat);
    register_signature(0, frm_magic, sizeof(frm_magic), header_check_mysql_frm, stat);
}

const format_desc_t format_myi = {"MYI", "MySQL (myi/frm)", 0, 0, 1, 1, register_signatures_myi};
