#pragma once
// A writable disk in memory for the table writers, the fuzz target and the benchmarks:
// any size (up to the 64-bit range), sparse (only written 64 KiB pieces are kept, the
// rest reads as zeros), with counts of what was read and written. Depends on the disk
// record alone, so fuzz targets and benchmarks can link it without the test framework.
#include "file_recovery/disk/disk.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct writable_disk_stats_t {
    uint64_t reads = 0;       // pread calls
    uint64_t bytes_read = 0;  // bytes asked for
    uint32_t largest_read = 0;
    uint64_t writes = 0;      // pwrite calls, refused ones included
    uint64_t syncs = 0;
    uint64_t past_end = 0;    // reads that asked for bytes past the disk's end
};

// A blank disk of `size` bytes. clean() frees it.
disk_dev_t *writable_disk_new(uint64_t size, uint32_t sector_size = 512);
// The same holding `bytes` at its start (size at least their count).
disk_dev_t *writable_disk_from_bytes(const std::vector<uint8_t> &bytes, uint64_t size, uint32_t sector_size = 512);
// Writes are refused from now on (-1), as they are on a volume opened read-only.
void writable_disk_refuse_writes(disk_dev_t *disk, bool refuse = true);
const writable_disk_stats_t &writable_disk_stats(disk_dev_t *disk);
// Every read's (offset, count) from now on, until the stats are reset.
void writable_disk_log_reads(disk_dev_t *disk, bool on = true);
const std::vector<std::pair<uint64_t, uint32_t>> &writable_disk_read_log(disk_dev_t *disk);
void writable_disk_reset_stats(disk_dev_t *disk);
// count bytes at offset (zeros past the end), without counting a read.
std::vector<uint8_t> writable_disk_bytes(disk_dev_t *disk, uint64_t offset, size_t count);
void writable_disk_put(disk_dev_t *disk, uint64_t offset, const void *data, size_t count);
// The whole disk as a sparse image file (for the real tools to look at).
bool writable_disk_save(disk_dev_t *disk, const std::string &path);

} // namespace testsupport
