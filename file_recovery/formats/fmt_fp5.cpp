// FileMaker Pro 5 databases, known by their signature alone.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/databases.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

// This 16-byte signature at offset 0 is the whole test.
static const uint8_t fp5_magic[] = {0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 0x05,
                                    0x00, 0x02, 0x00, 0x02, 0xC0, 0x00};

int header_check_fp5(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    // Every match of the signature is accepted, and the buffer is never read. No size, block check
    // or final check is set, so nothing here finds where the database ends.
    return format_accept(new_file, "fp5");
}

void register_signatures_fp5(format_stat_t *stat)
{
    register_signature(0, fp5_magic, sizeof(fp5_magic), header_check_fp5, stat);
}

const format_desc_t format_fp5 = {"fp5", "File Maker Pro", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_fp5};
