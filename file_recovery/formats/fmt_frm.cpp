// Drawing forms of the text CAD family that ends with "#END_OF_UGC".
#include "file_recovery/formats/cad.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_modules.h"

static const char frm_magic[] = "#UGC:2 DWGFORM";

int header_check_frm(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    // The shared family check gets the signature's 14-byte length and the frm extension.
    return proe_accept(buffer, buffer_size, 14, 4, new_file, "frm");
}

void register_signatures_frm(format_stat_t *stat)
{
    // Only the 14 characters are matched, not the literal's closing NUL.
    register_signature(0, frm_magic, 14, header_check_frm, stat);
}

const format_desc_t format_frm = {
    "frm",
    "Pro/ENGINEER Drawing Form",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_frm};
