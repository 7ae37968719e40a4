#pragma once
// The list of found files. The scan thread only appends, at the tail, linking a copy
// once it is complete (release store); readers on other threads follow the links
// with acquire loads and so never see a partly filled copy.
#include <cstdint>

#include "file_recovery/carve/carved_file.h"

extern list_head_t found_file_list;

// Appends a heap copy of a file that has ended, its block list still held (its name's
// room cut after the name's terminator, then the runs its blocks lie in past the first:
// found_runs.h): empty block list, no output stream, its category,
// its format's descriptor instead of the pass's statistics, and an extension kept for
// the life of the process, so that nothing of the pass is referenced. The copy is
// const: it is never changed once linked, and it has no room to be renamed in.
const carved_file_t *found_file_append(const carved_file_t *file);

// The node after pos (pos is the list head or a node), read with acquire order;
// the head again when pos is the last node so far.
list_head_t *found_file_list_next(list_head_t *pos);
// The found copy whose link is pos.
const carved_file_t *found_file_at(const list_head_t *pos);

// Frees every found copy; only while no scan runs. Returns how many there were.
uint32_t found_list_free(void);
