// Large Photoshop documents (PSB): dimensions up to 300000 pixels, an 8-byte length for
// the layer section and 4-byte RLE row counts.
#include "file_recovery/formats/psd.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t psb_magic[] = {'8', 'B', 'P', 'S', 0x00, 0x02};

static const psd_kind_t psb_kind = {"psb", 300000, 8, 4};

int header_check_psb(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    return psd_header_check(&psb_kind, buffer, buffer_size, new_file);
}

void register_signatures_psb(format_stat_t *stat)
{
    register_signature(0, psb_magic, sizeof(psb_magic), header_check_psb, stat);
}

const format_desc_t format_psb = {
    "psb",
    "Adobe Photoshop Image",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_psb};
