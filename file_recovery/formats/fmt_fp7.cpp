// FileMaker Pro 7 and later databases: "HBAM" at 525 and the product's version at 542
// ("Pro 12" names the newer kind). A database is whole 4096-byte pages.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/databases.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

// The first fifteen bytes are the same as the fp5 signature. The bytes after them, which begin
// "HBAM", keep the two formats apart at offset 0.
static const uint8_t fp7_magic[] = {0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 0x05,
                                    0x00, 0x02, 0x00, 0x02, 0xC0, 'H',  'B',  'A',  'M',  '7'};
#define FP7_PAGE 4096u

int header_check_fp7(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    // Without a second "HBAM" at 525, the hit is dropped.
    if (!bytes_at(buffer, buffer_size, 525, "HBAM", 4))
        return 0;
    // A database is never shorter than one page. If "Pro 12" sits at 542 the extension is fp12;
    // with any other bytes there it stays fp7.
    format_accept_min(new_file, bytes_at(buffer, buffer_size, 542, "Pro 12", 6) ? "fp12" : "fp7", FP7_PAGE);
    new_file->final_check = final_check_fp7;
    return 1;
}

void final_check_fp7(carved_file_t *file)
{
    // Integer division rounds the carved size down to whole pages. For example, 10000 bytes become
    // 8192, and a size under 4096 becomes 0, which drops the file.
    file->size = file->size / FP7_PAGE * FP7_PAGE;
}

void register_signatures_fp7(format_stat_t *stat)
{
    register_signature(0, fp7_magic, sizeof(fp7_magic), header_check_fp7, stat);
}

const format_desc_t format_fp7 = {"fp7", "File Maker Pro", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_fp7};
