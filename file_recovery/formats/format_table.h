#pragma once
// The format table: one descriptor per format module, in table order, ended by null
// (format_table.cpp); the process-wide enable list over it (format_enable.cpp).
#include "file_recovery/carve/format.h"

// Number of formats the table holds.
#define FORMAT_TABLE_SIZE 279u

extern const format_desc_t *const format_table[];

// One entry per descriptor of the format table, in table order, then a null entry.
extern format_enable_t format_enable_list[FORMAT_TABLE_SIZE + 1];

// Sets every entry's enabled flag to its descriptor's default (before each pass).
void format_enable_reset_defaults(format_enable_t *list);
