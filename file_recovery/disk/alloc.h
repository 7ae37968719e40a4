#pragma once
// Zeroed allocation for the engine: running out of memory ends the process with
// status 1 after logging why, so callers never test for null.
#include <cstdint>
#include <cstddef>

void *zalloc_or_die(size_t size);
// The message and exit of a failed allocation, for code that allocates otherwise.
[[noreturn]] void alloc_failed(size_t size);
// Room for more in an array of *capacity items of item_size bytes, count of them in
// use: a new array of twice the capacity (first when it is 0, at most most), zeroed,
// with the items copied; the old one is freed. Returns the new array.
void *grow_or_die(void *items, uint32_t count, uint32_t *capacity, size_t item_size, uint32_t first, uint32_t most);
