#pragma once
// What the FAT, exFAT and NTFS reductions share: the run of used clusters that waits
// to leave the search space, a window over an allocation table read in large pieces,
// marking clusters from an allocation bitmap, and the stop test.
#include <cstdint>

#include "file_recovery/disk/disk.h"
#include "file_recovery/disk/list.h"

// Allocation data is read in pieces of this size: a handful of reads per volume, not
// one per sector, while memory stays small on large volumes.
#define FREE_SPACE_READ_PIECE (1u << 20)

// One byte range of consecutive used clusters not yet removed from the search space.
struct used_run_t {
    list_head_t *list;
    uint64_t start;
    uint64_t end; // last byte
    bool pending;
};

void used_run_init(used_run_t *run, list_head_t *list);
// Bytes [start, start + length - 1] are in use. When they start right after the pending
// run they extend it; otherwise the pending run leaves the search space and they
// become the pending run.
void used_run_add(used_run_t *run, uint64_t start, uint64_t length);
// The pending run leaves the search space.
void used_run_flush(used_run_t *run);
// Clusters whose bits are set among bits [0, count) of bits (bit k is bit k % 8 of
// byte k / 8) are in use; cluster k starts at origin + k * cluster_size.
void used_run_add_bits(used_run_t *run, const uint8_t *bits, uint64_t count, uint64_t origin,
                       uint64_t cluster_size);

// A read-only window over `size` bytes of a table that starts at byte `base` of the
// disk. Bytes that can't be read are zeros.
struct table_window_t {
    disk_dev_t *disk;
    uint64_t base;
    uint64_t size;
    uint8_t *buffer; // FREE_SPACE_READ_PIECE + 8 bytes
    uint64_t at;     // table offset of buffer[0]
    uint32_t length; // bytes loaded; 0 = nothing loaded
    bool failed;     // the loaded piece could not be read whole
};

void table_window_init(table_window_t *window, disk_dev_t *disk, uint64_t base, uint64_t size);
void table_window_free(table_window_t *window);
// The table's bytes [offset, offset + count) with count <= 8; zeros past the table's end.
const uint8_t *table_window_at(table_window_t *window, uint64_t offset, uint32_t count);

// True once the scan has been told to stop; the reductions look between pieces.
bool free_space_stopped(void);
