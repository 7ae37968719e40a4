#pragma once
// Zeroed allocation for the engine: running out of memory ends the process with
// status 1 after logging why, so callers never test for null.
#include <cstdint>
#include <cstddef>

void *zalloc_or_die(size_t size);
// The message and exit of a failed allocation, for code that allocates otherwise.
[[noreturn]] void alloc_failed(size_t size);
