// 1C:Enterprise 8 databases: the page count at 12, of 4096-byte pages. The product is
// taken in 64 bits: databases above 4 GiB are common.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/databases.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

static const uint8_t onecd_magic[] = {'1', 'C', 'D', 'B', 'M', 'S', 'V', '8', 0x08};
#define ONECD_PAGE 4096u

int header_check_1cd(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint32_t pages = 0;
    if (!read_u32(buffer, buffer_size, 12, &pages) || pages == 0)
        return 0;
    return format_accept_sized(new_file, "1cd", &format_1cd, uint64_t{pages} * ONECD_PAGE);
}

void register_signatures_1cd(format_stat_t *stat)
{
    register_signature(0, onecd_magic, sizeof(onecd_magic), header_check_1cd, stat);
}

const format_desc_t format_1cd = {"1cd", "Russian Finance 1C:Enterprise 8", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1,
                                  register_signatures_1cd};
