// Format "bkf". Not recognised yet: its registration routine registers no
// signature, so the format can be switched on and off but finds nothing.
#include "file_recovery/formats/format_modules.h"

void register_signatures_bkf(format_stat_t *) {}

const format_desc_t format_bkf = {
    "bkf",
    "MS Backup file",
    0, 18446744073709551615ull, 1, 1, register_signatures_bkf};
