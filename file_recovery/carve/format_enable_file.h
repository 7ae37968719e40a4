#pragma once
// The format enable file: lines "<extension>,enable" or "<extension>,disable" that turn
// single formats on or off for the next pass (".sorvane.cfg" under HOME, else
// "sorvane.cfg" in the working directory).
#include <cstdio>

#include "file_recovery/carve/format.h"

FILE *open_format_enable_file(void);
FILE *create_format_enable_file(void);
// Applies the file to the list. Returns 0, or -1 when there is no file.
int load_format_enables(format_enable_t *list);
// Writes the list's settings. Returns 0, or -1 when no file could be created.
int save_format_enables(const format_enable_t *list);
