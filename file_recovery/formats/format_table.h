#pragma once
// The format table: one descriptor per format module, in table order, ended by null.
#include "file_recovery/carve/format.h"

extern const format_desc_t *const format_table[];
