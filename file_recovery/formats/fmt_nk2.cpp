// Format "nk2". Not recognised yet: its registration routine registers no
// signature, so the format can be switched on and off but finds nothing.
#include "file_recovery/formats/format_modules.h"

void register_signatures_nk2(format_stat_t *) {}

const format_desc_t format_nk2 = {"nk2", "Outlook Nickfile", 0, 104857600, 1, 1, register_signatures_nk2};
