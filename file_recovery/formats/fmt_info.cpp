// ZoomBrowser thumbnail information files, known by their head; they run to the next
// file found.
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/carve/signature_index.h"

// The signature covers all 20 bytes of this table, and the check reads nothing else.
static const uint8_t info_magic[] = {0x7A, 0x62, 0x65, 0x78, 0x04, 0x00, 0x00, 0x4C, 0x00, 0x00,
                                    0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00};

// The buffer and the file in progress are both ignored, so each match of the 20-byte signature at
// offset 0 is accepted as "info".
static int header_check_info(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    return format_accept(new_file, "info");
}

void register_signatures_info(format_stat_t *stat)
{
    register_signature(0, info_magic, sizeof(info_magic), header_check_info, stat);
}

const format_desc_t format_info = {
    "info",
    "ZoomBrowser Thumbnail info",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_info};
