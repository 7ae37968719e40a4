// Format "sqm". Not recognised yet: its registration routine registers no
// signature, so the format can be switched on and off but finds nothing.
#include "file_recovery/formats/format_modules.h"

void register_signatures_sqm(format_stat_t *) {}

const format_desc_t format_sqm = {
    "sqm",
    "Windows Live Messenger Log File",
    0, 104857600, 1, 1, register_signatures_sqm};
