// Oracle export files: "EXPORT:V" and the version's first digit.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/databases.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

// The signature is 11 bytes, so the version digit read at offset 11 is the first byte after it.
static const uint8_t dmp_magic[] = {0x03, 0x00, 0x01, 'E', 'X', 'P', 'O', 'R', 'T', ':', 'V'};

int header_check_dmp(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint8_t digit = 0;
    // The read fails when the buffer has no byte 11. A non-digit there, as in "EXPORT:Vx", refuses
    // the header.
    if (!read_u8(buffer, buffer_size, 11, &digit) || !is_digit(digit))
        return 0;
    return format_accept(new_file, "dmp");
}

void register_signatures_dmp(format_stat_t *stat)
{
    register_signature(0, dmp_magic, sizeof(dmp_magic), header_check_dmp, stat);
}

const format_desc_t format_dmp = {"dmp", "Oracle Dump (export)", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1,
                                  register_signatures_dmp};
