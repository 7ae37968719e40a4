#pragma once
// Counts the reads the volume road makes unbuffered, below the read cache: those it makes
// once turned, and the one that turned it, whose part after what the page cache gave
// (where any failing sector of it lies) it read so. What the page cache reads before the
// turn is the kernel's, and no bound of the road reaches it; these are the road's own.
#include "file_recovery/disk/disk.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace apptest {

struct road_reads_t {
    disk_dev_t *backend = nullptr;
    int32_t (*pread)(disk_dev_t *, void *, uint32_t, uint64_t) = nullptr;
    std::vector<std::pair<uint64_t, uint64_t>> unbuffered; // [from, to), whole logical blocks

    // How many of them held the 512-byte sector.
    uint32_t of(uint64_t sector) const;
    ~road_reads_t(); // ends the watch where a failed assertion left it on
};

// Watches the reads below a read cache (a disk made by new_disk_cache over the device
// back end) until road_reads_end, which is called before the disk is freed; one watch
// at a time.
void road_reads_watch(road_reads_t *road, disk_dev_t *cache);
void road_reads_end(road_reads_t *road);

} // namespace apptest
