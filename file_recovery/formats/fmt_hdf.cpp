// Format "hdf". Not recognised yet: its registration routine registers no
// signature, so the format can be switched on and off but finds nothing.
#include "file_recovery/formats/format_modules.h"

void register_signatures_hdf(format_stat_t *) {}

const format_desc_t format_hdf = {
    "hdf",
    "Hierarchical Data Format 4",
    0, 2147483647, 1, 1, register_signatures_hdf};
