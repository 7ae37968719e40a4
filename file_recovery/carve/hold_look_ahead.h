#pragma once
// A walk's hold counts only where the walk has seen its next record where it expects
// it. Before the header search passes over a block for a hold that reaches past the
// blocks the walk has read, the look-ahead reads the blocks that hold the next record's
// start, found through the search space as the file will take them (the bytes the
// window already holds are not read again), and runs the walk's record check there.
// The verdict stays in the record (hold_seen, hold_taken): a record the walk takes
// holds the blocks before it; one it doesn't take (a fragmented file, a reused cluster,
// a cut file, or nothing after the file's last record) holds nothing, and the blocks
// are searched as if no walk vouched for them. The sector loop, the block-size
// detection and the fragment search call it before each header search.
// Implemented in hold_look_ahead.cpp.
#include <cstdint>

#include "file_recovery/carve/carve_window.h"
#include "file_recovery/carve/carved_file.h"
#include "file_recovery/carve/search_space.h"

// The file in progress before the header search of the block at offset (in range
// current of list; window holds that block at its current position). Reads the disk only
// when the record's blocks lie past the window's bytes; at most once for each record.
void hold_look_ahead(carved_file_t *file, disk_dev_t *disk, list_head_t *list, const alloc_data_t *current,
                     uint64_t offset, const carve_window_t *window);
