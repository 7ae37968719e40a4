// Format "custom": the user's own signatures. Its registration routine reads the user
// signature file and belongs to the carving engine (file_recovery/carve/).
#include "file_recovery/formats/format_modules.h"

const format_desc_t format_custom = {
    "custom",
    "Own custom signatures",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_custom};
