// Photoshop images (PSD): dimensions up to 30000 pixels, 4-byte section lengths.
#include "file_recovery/formats/psd.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_modules.h"

// The two bytes after "8BPS" are 00 01 here and 00 02 in PSB's signature, so each signature leads
// to one kind only.
static const uint8_t psd_magic[] = {'8', 'B', 'P', 'S', 0x00, 0x01};

// The same fields as PSB's kind with smaller values: where PSB has 300000, 8 and 4, this layout
// has 30000, 4 and 2.
static const psd_kind_t psd_kind = {"psd", 30000, 4, 2};

int header_check_psd(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    // Every check of the header is in psd_header_check, shared with PSB; only the kind passed
    // differs.
    return psd_header_check(&psd_kind, buffer, buffer_size, new_file);
}

void register_signatures_psd(format_stat_t *stat)
{
    register_signature(0, psd_magic, sizeof(psd_magic), header_check_psd, stat);
}

const format_desc_t format_psd = {
    "psd",
    "Adobe Photoshop Image",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_psd};
