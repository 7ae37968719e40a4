// DICOM images and data sets, known by the part-10 head after their 128-byte
// preamble; they run to the next file found.
#include "file_recovery/formats/science.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t dcm_magic[] = {'D', 'I', 'C', 'M', 0x02, 0x00, 0x00, 0x00, 'U', 'L'};

int header_check_dcm(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    return format_accept(new_file, "dcm");
}

void register_signatures_dcm(format_stat_t *stat)
{
    register_signature(128, dcm_magic, sizeof(dcm_magic), header_check_dcm, stat);
}

const format_desc_t format_dcm = {
    "dcm",
    "Digital Imaging and Communications in Medicine (DICOM)",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_dcm};
