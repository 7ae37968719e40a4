// Format "r3d". Not recognised yet: its registration routine registers no
// signature, so the format can be switched on and off but finds nothing.
#include "file_recovery/formats/format_modules.h"

void register_signatures_r3d(format_stat_t *) {}

const format_desc_t format_r3d = {
    "r3d",
    "RED r3d camera",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_r3d};
