// Format "pnm". Not recognised yet: its registration routine registers no
// signature, so the format can be switched on and off but finds nothing.
#include "file_recovery/formats/format_modules.h"

void register_signatures_pnm(format_stat_t *) {}

const format_desc_t format_pnm = {
    "pnm",
    "Netpbm (PBM/PGM/PPM)",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_pnm};
