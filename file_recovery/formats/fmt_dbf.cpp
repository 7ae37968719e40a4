// dBase III tables: a one-byte version and the date of the last update (years from
// 1900), then reserved bytes that are zero. The signature is one byte, so the date and
// the zeros are all that keeps random data out: the format is off by default.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/databases.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

static const uint8_t dbf_magic[] = {0x03};

static bool dbf_zero(const uint8_t *p, uint32_t n)
{
    for (uint32_t i = 0; i < n; i++)
        if (p[i] != 0)
            return false;
    return true;
}

int header_check_dbf(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    if (!in_bounds(buffer_size, 0, 32))
        return 0;
    const uint8_t year = buffer[1];
    const uint8_t month = buffer[2];
    const uint8_t day = buffer[3];
    // Years from 1900 (1981 to 2099), or a year byte written modulo 100, as many
    // programs do (2000 to 2049).
    if (!((year >= 81 && year <= 199) || year < 50) || month < 1 || month > 12 || day < 1 || day > 31)
        return 0;
    if (!dbf_zero(buffer + 12, 16) || !dbf_zero(buffer + 30, 2))
        return 0;
    return format_accept(new_file, "dbf");
}

void register_signatures_dbf(format_stat_t *stat)
{
    register_signature(0, dbf_magic, sizeof(dbf_magic), header_check_dbf, stat);
}

const format_desc_t format_dbf = {"dbf", "DBase 3, prone to false positive", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 0,
                                  register_signatures_dbf};
