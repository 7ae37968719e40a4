// Compiled HTML help: the header's first section gives the file's length.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

// All 16 bytes must match at offset 0, so only heads with these exact leading fields reach
// header_check_chm.
static const uint8_t chm_magic[] = {'I', 'T', 'S', 'F', 0x03, 0x00, 0x00, 0x00,
                                    0x60, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};

static int header_check_chm(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                            carved_file_t *new_file)
{
    uint32_t size = 0;
    // The length field at 104 itself ends at byte 108, so a shorter length can't describe this
    // header. For example, a value of 100 is refused, while 108 is the smallest length accepted.
    if (!read_u32(buffer, buffer_size, 104, &size) || size < 108)
        return 0;
    // Both the length and format_chm's limits go to format_accept_sized, which gives the check's
    // result.
    return format_accept_sized(new_file, "chm", &format_chm, size);
}

void register_signatures_chm(format_stat_t *stat)
{
    register_signature(0, chm_magic, sizeof(chm_magic), header_check_chm, stat);
}

const format_desc_t format_chm = {
    "chm",
    "MS Windows HtmlHelp Data",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_chm};
