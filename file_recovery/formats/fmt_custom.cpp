// Format "custom": the user's own signatures. Their reader (the user signature file)
// belongs to the carving engine and replaces this routine; until then it registers
// nothing.
#include "file_recovery/formats/format_modules.h"

void register_signatures_custom(format_stat_t *) {}

const format_desc_t format_custom = {
    "custom",
    "Own custom signatures",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_custom};
