// Drawings of the text CAD family that ends with "#END_OF_UGC".
#include "file_recovery/formats/cad.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_modules.h"

static const char drw_magic[] = "#UGC:2 DRAWING";

int header_check_drw(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    // The 14 is the signature's length, the same count register_signature is given.
    return proe_accept(buffer, buffer_size, 14, 4, new_file, "drw");
}

void register_signatures_drw(format_stat_t *stat)
{
    // Fourteen bytes is drw_magic without its terminating zero.
    register_signature(0, drw_magic, 14, header_check_drw, stat);
}

const format_desc_t format_drw = {
    "drw",
    "Pro/ENGINEER Drawing",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_drw};
