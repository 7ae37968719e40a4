// XV thumbnails ("P7 332" and comment lines); they run to the next file found.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t xv_magic[] = {'P', '7', ' ', '3', '3', '2', '\n'};

static int header_check_xv(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                           carved_file_t *new_file)
{
    // The three bytes right after the 7-byte magic must lie in the buffer and be printable ASCII.
    // A buffer too short to hold them is refused.
    if (!in_bounds(buffer_size, 7, 3) || !format_printable(buffer[7]) || !format_printable(buffer[8]) ||
        !format_printable(buffer[9]))
        return 0;
    // No size or checks are set, so the end comes only from the next file found.
    return format_accept(new_file, "xv");
}

void register_signatures_xv(format_stat_t *stat)
{
    register_signature(0, xv_magic, sizeof(xv_magic), header_check_xv, stat);
}

const format_desc_t format_xv = {
    "xv",
    "XV thumbnail image",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_xv};
