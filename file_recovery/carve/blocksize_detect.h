#pragma once
// Block size from the data: where file headers start when the file system gives no
// cluster size.
#include <cstdint>

#include "file_recovery/disk/list.h"

struct scan_params_t;
struct scan_options_t;

// Marks up to 10 file starts in the search space, stepping by the parameters' block
// size. Honours pause and stop. Returns 0.
int blocksize_scan(scan_params_t *params, const scan_options_t *options, list_head_t *list);
// The largest power of two up to 65536, not below the sector size, at which every
// marked start has the same remainder; that remainder goes to *offset.
uint32_t blocksize_guess(list_head_t *list, uint32_t sector_size, uint64_t *offset);
