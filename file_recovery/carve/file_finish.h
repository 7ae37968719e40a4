#pragma once
// Finishing a carved file: what is beyond its size goes back to the search space, a
// rejected file gives everything back; a file written during the carve gets its
// final check, size clamp, minimum-size test and rename.
#include <cstdint>

#include "file_recovery/carve/carved_file.h"

struct scan_params_t;

// 0 nothing kept (no file, or size 0), 1 kept, 2 kept after whole block elements
// beyond its size were given back. The record is empty afterwards.
int carved_file_close(carved_file_t *file, scan_params_t *params, int32_t paranoid, list_head_t *list);
// flag: > 0 runs the format's final check; 2 keeps a rejected output open.
void carved_file_check_and_close(carved_file_t *file, scan_params_t *params, int32_t flag);
// Creates "<base>.<number>", trying the next number while it exists; returns the
// number of the last attempt.
int32_t output_dir_make(const char *base, int32_t number);
