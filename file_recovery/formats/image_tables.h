#pragma once
// Tables of a disk image read as the blocks pass. An image's end is where its last
// allocated data ends, and only its tables tell where that is: a block check reads a
// table's entries while the window passes over them, in order, each entry once.
// Implemented in image_tables.cpp.
#include <cstdint>

#include "file_recovery/formats/block_window.h"

enum table_walk_t {
    TABLE_MORE, // entries lie beyond the window: go on with the next one
    TABLE_DONE, // every entry was handed over
    TABLE_LOST, // the next entry lies before the window: it can't be read any more
};

// Handed each entry of a table: its bytes and its index.
typedef void (*table_entry_t)(const uint8_t *entry, uint64_t index, void *context);

// A walk that can't finish (a table behind the window, entries that can't be): the
// image keeps no end and runs until another header, as without the walk.
inline int image_no_end(carved_file_t *file)
{
    file->expected_size = 0;
    file->block_check = nullptr;
    file->final_check = nullptr;
    return DC_CONTINUE;
}

// The entries (width bytes each) of the table at file offsets [start, end) that lie
// wholly in the window, from *next on, go to visit; *next moves past them.
table_walk_t table_walk(const block_window_t &w, uint64_t start, uint64_t end, uint32_t width, uint64_t *next,
                        table_entry_t visit, void *context);
