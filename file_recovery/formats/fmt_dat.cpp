// Format "dat". Not recognised yet: its registration routine registers no
// signature, so the format can be switched on and off but finds nothing.
#include "file_recovery/formats/format_modules.h"

void register_signatures_dat(format_stat_t *) {}

const format_desc_t format_dat = {
    "dat",
    "IE History, Glavna Knjiga account data",
    0, 2097152, 1, 1, register_signatures_dat};
