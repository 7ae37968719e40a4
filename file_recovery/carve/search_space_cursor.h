#pragma once
// Internals shared by the search-space and block-list routines; callers hold
// search_space_mutex.
#include "file_recovery/carve/search_space.h"

// The position near which the next given-back block is expected.
void search_space_cursor_set(list_head_t *list, list_head_t *pos);
list_head_t *search_space_cursor_get(list_head_t *list);
// The first range (or the list head) whose start lies after end, searched from hint.
list_head_t *search_space_first_after(list_head_t *list, uint64_t end, list_head_t *hint);
void search_space_insert_unlocked(list_head_t *list, uint64_t start, uint64_t end);
void search_space_range_free(alloc_data_t *range);
// Every change to the ranges of a space (a range made, freed, moved or resized) tells
// the highest byte it reached, so the counts search_space_block_ahead keeps of the
// ranges past it hold. touched_take: whether anything changed since the last take, and
// the highest byte then.
void search_space_touch(uint64_t last);
bool search_space_touched_take(uint64_t *last);
