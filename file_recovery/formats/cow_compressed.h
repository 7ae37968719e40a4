#pragma once
// Where a copy-on-write image's compressed clusters end. A compressed cluster is packed
// with others into whole host clusters, and the image ends with the last one's bytes,
// inside the last host cluster its reference counts name: only the second-level
// tables' descriptors (offset and sector count) tell where. The first-level table
// names those tables, and both are read as the blocks pass. The list of tables is too
// large for the record's room: each thread keeps one walk, and the record holds its
// number; a record whose number the thread's walk no longer has can't go on.
// Implemented in cow_compressed.cpp.
#include <cstdint>

#include "file_recovery/formats/block_window.h"

// Offsets in table entries: bits 9 to 55 (the low bits and the top byte hold flags).
#define COW_OFFSET_MASK 0x00FFFFFFFFFFFE00ull

// Starts the thread's walk over the first-level table at l1 (entries of 8 bytes)
// naming second-level tables of entries entry_width bytes wide (8, or 16 with
// subclusters), clusters of 1 << cluster_bits bytes (9 to 21). Returns the walk's
// number, 0 when none can be had.
uint64_t cow_compressed_start(uint64_t l1, uint64_t l1_entries, uint32_t entry_width, uint8_t cluster_bits);

enum cow_compressed_t {
    COW_COMPRESSED_MORE, // tables lie ahead of the window
    COW_COMPRESSED_DONE, // every table was read: *end is where the last compressed cluster ends, 0 none
    COW_COMPRESSED_LOST, // a table lies behind the window, too many tables, or the walk isn't this one's
};

// Reads the entries of the walk numbered walk that lie in the window.
cow_compressed_t cow_compressed_walk(uint64_t walk, const block_window_t &w, uint64_t *end);
