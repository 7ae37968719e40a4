// Format "dwg". Not recognised yet: its registration routine registers no
// signature, so the format can be switched on and off but finds nothing.
#include "file_recovery/formats/format_modules.h"

void register_signatures_dwg(format_stat_t *) {}

const format_desc_t format_dwg = {"dwg", "AutoCAD", 0, 20971520, 1, 1, register_signatures_dwg};
