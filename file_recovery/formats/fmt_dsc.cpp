// Format "dsc". Not recognised yet: its registration routine registers no
// signature, so the format can be switched on and off but finds nothing.
#include "file_recovery/formats/format_modules.h"

void register_signatures_dsc(format_stat_t *) {}

const format_desc_t format_dsc = {"dsc", "Nikon dsc", 0, 1048576, 0, 0, register_signatures_dsc};
