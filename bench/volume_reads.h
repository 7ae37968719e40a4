#pragma once
// A volume read as the program reads one: its path (an image file or a block device)
// mapped to a drive letter (RECOVERY_VOLUMES), opened by the device back end and wrapped
// in the read cache as the disk list wraps each volume. The reads the disk gets below
// the cache are counted, each one a request to the disk, and those made while the scan
// lists (the scan phase) apart. One volume a process is counted.
#include "file_recovery/carve/scan_params.h"
#include "file_recovery/disk/disk.h"
#include "file_recovery/disk/disk_cache.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace benchvolume {

struct device_counts_t {
    std::atomic<uint64_t> reads{0}, bytes{0};
    std::atomic<uint64_t> listing_reads{0}, listing_bytes{0};
};
inline device_counts_t counts;
inline int32_t (*counted_disk_pread)(disk_dev_t *, void *, uint32_t, uint64_t) = nullptr;

inline int32_t counted_pread(disk_dev_t *disk, void *buffer, uint32_t count, uint64_t offset)
{
    counts.reads++;
    counts.bytes += count;
    if (scan_phase_get(&scan_params) == SCAN_PHASE_LISTING) {
        counts.listing_reads++;
        counts.listing_bytes += count;
    }
    return counted_disk_pread(disk, buffer, count, offset);
}

// From now on the reads of disk (the one below the cache) are counted.
inline void count_reads(disk_dev_t *disk)
{
    counted_disk_pread = disk->pread;
    disk->pread = counted_pread;
}

// The device back end's disk of path, as the letter's volume, its reads counted; null
// when it can't be opened.
inline disk_dev_t *open_back_end(const std::string &path, char letter)
{
    setenv("RECOVERY_VOLUMES", (std::string(1, letter) + "=" + path).c_str(), 1);
    const std::string device = std::string("\\\\.\\") + letter + ":";
    disk_dev_t *disk = file_test_availability_win32(0, device.c_str(), 0);
    if (disk != nullptr)
        count_reads(disk);
    return disk;
}

// The same in the read cache, as the program reads it; null when it can't be opened.
inline disk_dev_t *open_as_program(const std::string &path, char letter)
{
    disk_dev_t *disk = open_back_end(path, letter);
    return disk != nullptr ? new_disk_cache(disk, scan_params.open_mode) : nullptr;
}

} // namespace benchvolume
