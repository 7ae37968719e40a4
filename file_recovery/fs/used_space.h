#pragma once
// What a file system's "remove used space" routine (the opener table's, for the
// carving pass's free-space reduction) reports to, and what the FAT, exFAT and NTFS
// routines share: the run of used clusters that waits to go to the sink, a window over
// an allocation table read in large pieces, marking clusters from an allocation bitmap.
#include <atomic>
#include <cstdint>

#include "file_recovery/disk/disk.h"

// Where the used byte ranges go (the carving pass takes them out of its search space),
// and the run control the routines look at between pieces.
struct used_space_sink_t {
    // Bytes [first, last] of the disk are in use.
    void (*remove)(void *target, uint64_t first, uint64_t last);
    void *target;
    const std::atomic<int32_t> *run_control; // null: never stops
};

// Allocation data is read in pieces of this size: a handful of reads per volume, not
// one per sector, while memory stays small on large volumes.
#define FREE_SPACE_READ_PIECE (1u << 20)

// One byte range of consecutive used clusters not yet handed to the sink.
struct used_run_t {
    const used_space_sink_t *sink;
    uint64_t start;
    uint64_t end; // last byte
    bool pending;
};

void used_run_init(used_run_t *run, const used_space_sink_t *sink);
// Bytes [start, start + length - 1] are in use. When they start right after the pending
// run they extend it; otherwise the pending run goes to the sink and they become the
// pending run.
void used_run_add(used_run_t *run, uint64_t start, uint64_t length);
// The pending run goes to the sink.
void used_run_flush(used_run_t *run);
// Clusters whose bits are set among bits [0, count) of bits (bit k is bit k % 8 of
// byte k / 8) are in use; cluster k starts at origin + k * cluster_size.
void used_run_add_bits(used_run_t *run, const uint8_t *bits, uint64_t count, uint64_t origin,
                       uint64_t cluster_size);

// A read-only window over `size` bytes of a table that starts at byte `base` of the
// disk. Bytes that can't be read are zeros: with a mirror (a copy of the table that
// holds the same bytes, at byte `mirror` of the disk), those whose sectors fail are
// read from the mirror's same sectors first.
struct table_window_t {
    disk_dev_t *disk;
    uint64_t base;
    uint64_t size;
    uint64_t mirror; // 0: none (set after table_window_init)
    uint8_t *buffer; // FREE_SPACE_READ_PIECE + 8 bytes
    uint64_t at;     // table offset of buffer[0]
    uint32_t length; // bytes loaded; 0 = nothing loaded
    bool failed;     // the loaded piece could not be read whole (nor from the mirror)
};

void table_window_init(table_window_t *window, disk_dev_t *disk, uint64_t base, uint64_t size);
void table_window_free(table_window_t *window);
// The table's bytes [offset, offset + count) with count <= 8; zeros past the table's end.
const uint8_t *table_window_at(table_window_t *window, uint64_t offset, uint32_t count);

// True once the sink's run control says stop; the routines look between pieces.
bool used_space_stopped(const used_space_sink_t *sink);
