// Revelation password files: "rvl" and a zero byte, the data version (1 or 2) and
// reserved zero bytes.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/databases.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

// The four bytes at the file's start. The check reads the eight bytes after them.
static const uint8_t rlv_magic[] = {'r', 'v', 'l', 0x00};

int header_check_rlv(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    // All twelve header bytes must be in the buffer before any is read. The version at 4 must be 1
    // or 2, and bytes 5, 9, 10 and 11 must be zero. Bytes 6 to 8 are not tested.
    if (!in_bounds(buffer_size, 0, 12) || (buffer[4] != 1 && buffer[4] != 2) || buffer[5] != 0 || buffer[9] != 0 ||
        buffer[10] != 0 || buffer[11] != 0)
        return 0;
    // The recovered file is given a minimum size of 28 bytes.
    return format_accept_min(new_file, "rlv", 28);
}

void register_signatures_rlv(format_stat_t *stat)
{
    register_signature(0, rlv_magic, sizeof(rlv_magic), header_check_rlv, stat);
}

const format_desc_t format_rlv = {"rlv", "Revelation password", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1,
                                  register_signatures_rlv};
