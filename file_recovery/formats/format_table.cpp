#include "file_recovery/formats/format_table.h"

// The format modules' descriptors go here, "custom" first and the others by internal
// name; the enable list is built from this array.
const format_desc_t *const format_table[] = {
    nullptr,
};
