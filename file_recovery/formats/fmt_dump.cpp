// Format "dump". Not recognised yet: its registration routine registers no
// signature, so the format can be switched on and off but finds nothing.
#include "file_recovery/formats/format_modules.h"

void register_signatures_dump(format_stat_t *) {}

const format_desc_t format_dump = {
    "dump",
    "Dump/Restore archive",
    0, 8589934591ull, 1, 1, register_signatures_dump};
