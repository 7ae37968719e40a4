// Format "hfsp". Not recognised yet: its registration routine registers no
// signature, so the format can be switched on and off but finds nothing.
#include "file_recovery/formats/format_modules.h"

void register_signatures_hfsp(format_stat_t *) {}

const format_desc_t format_hfsp = {"hfsp", "HFS+/HFSX", 0, 2048, 0, 1, register_signatures_hfsp};
