// Format "flac". Not recognised yet: its registration routine registers no
// signature, so the format can be switched on and off but finds nothing.
#include "file_recovery/formats/format_modules.h"

void register_signatures_flac(format_stat_t *) {}

const format_desc_t format_flac = {"flac", "FLAC audio", 0, 1572864000, 1, 1, register_signatures_flac};
