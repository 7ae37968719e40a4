#pragma once
// One file read into memory for the preview dialog, on the user-interface thread. The
// carving pass is paused for the read unless the user paused it already.
#include <cstdint>

#include "file_recovery/carve/carved_file.h"
#include "file_recovery/fs/dir_ctx.h"

// Largest file the preview reads: 50 MiB.
#define PREVIEW_SIZE_LIMIT 0x3200000ull

// Fills buffer (buffer_size bytes, zeroed by the caller, at least the entry's size)
// with a listed file. 0, or negative when the copy failed or the buffer is too small.
int ReadEntryToBuffer(const file_entry_t *entry, void *buffer, uint64_t buffer_size);

// A found file in a new buffer (free() it) and its length; null and length 0 when its
// length (the expected size, else the size) is 0 or above PREVIEW_SIZE_LIMIT, or when
// the disk read fails.
uint8_t *ReadFoundFileToBuffer(const carved_file_t *file, uint64_t *length);
