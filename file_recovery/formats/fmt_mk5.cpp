// CAD-CAM files with a fixed value in their header; they run to the next file found.
#include "file_recovery/formats/cad.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t mk5_magic[] = {0x36, 0xFF, 0xFF, 0xFF};

int header_check_mk5(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint32_t v = 0;
    if (!read_u32(buffer, buffer_size, 28, &v) || v != 0x461C4000u)
        return 0;
    return format_accept(new_file, "mk5");
}

void register_signatures_mk5(format_stat_t *stat)
{
    register_signature(0, mk5_magic, sizeof(mk5_magic), header_check_mk5, stat);
}

const format_desc_t format_mk5 = {
    "mk5",
    "Custom CAD-CAM",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_mk5};
