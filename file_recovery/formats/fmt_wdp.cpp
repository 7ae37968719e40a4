// JPEG XR pictures: TIFF-structured, with the picture's date in the header block; they
// run to the next file found, and a written copy is cut after the last data its IFDs
// reference.
#include "file_recovery/formats/pictures.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/tiff.h"

static const uint8_t wdp_magic[] = {0x49, 0x49, 0xBC, 0x01};

int header_check_wdp(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    return tiff_le_header_accept(new_file, "wdp", buffer, buffer_size);
}

void register_signatures_wdp(format_stat_t *stat)
{
    register_signature(0, wdp_magic, sizeof(wdp_magic), header_check_wdp, stat);
}

const format_desc_t format_wdp = {
    "wdp",
    "JPEG XR",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_wdp};
