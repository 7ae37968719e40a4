#pragma once
// One file read into memory for the preview dialog, read from the disk as its export
// reads it (never in more reads) and, like the export, with zeros where sectors do not
// read. The carving pass is paused for the read unless the user paused it already. The
// preview reads off the user-interface thread (preview_reader.h) from a source taken
// when it starts, whose go-on flag ends a read before its next disk read.
#include <atomic>
#include <cstdint>

#include "file_recovery/carve/carved_file.h"
#include "file_recovery/fs/dir_ctx.h"

// Largest file the preview reads: 50 MiB.
#define PREVIEW_SIZE_LIMIT 0x3200000ull

// Where a preview reads from: the scanned disk and partition, and a go-on flag (null:
// none) read before every disk read: once it is 0 the read ends and gives nothing.
struct PreviewSource {
    disk_dev_t *disk = nullptr;
    const part_rec_t *partition = nullptr;
    const std::atomic<int32_t> *keep_going = nullptr;
};
// The scan's (scan_params), with the given go-on flag.
PreviewSource CurrentPreviewSource(const std::atomic<int32_t> *keep_going);

// Fills buffer (buffer_size bytes, zeroed by the caller, at least the entry's size)
// with a listed file, through the folder context the listing opened (dir_ctx, its go-on
// flag the source's for the read: off the scan thread, hold FileSystemReadMutex). 0;
// DIR_COPY_DAMAGED when the buffer holds the file with zeros where it did not read (as
// its export keeps it); another negative result when the copy failed or stopped or the
// buffer is too small.
int ReadEntryFrom(const PreviewSource &source, const file_entry_t *entry, void *buffer, uint64_t buffer_size);
// The same from the scanned disk, with no go-on flag.
int ReadEntryToBuffer(const file_entry_t *entry, void *buffer, uint64_t buffer_size);

// A found file in a new buffer (free() it) and its length, zeros where it did not read;
// null and length 0 when its length (the expected size, else the size) is 0 or above
// PREVIEW_SIZE_LIMIT, or when the read is stopped.
uint8_t *ReadFoundFileFrom(const PreviewSource &source, const carved_file_t *file, uint64_t *length);
// The same from the scanned disk.
uint8_t *ReadFoundFileToBuffer(const carved_file_t *file, uint64_t *length);
