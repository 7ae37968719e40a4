#pragma once
// A disk's reads of one byte range (a file's bytes on a volume), watched while the watch
// lives: each read that touches the range waits delay_ms first, the stop_at-th drops
// the flag `stop` to 0 (as a user's stop would, during that read), and the reads that
// touch the range after the drop are counted. One watch at a time.
#include "file_recovery/disk/disk.h"

#include <atomic>
#include <cstdint>

namespace testsupport {

struct read_watch_t {
    read_watch_t(disk_dev_t *disk, uint64_t from, uint64_t to, std::atomic<int32_t> *stop, uint64_t stop_at = 1,
                 uint32_t delay_ms = 0);
    ~read_watch_t();
    read_watch_t(const read_watch_t &) = delete;
    read_watch_t &operator=(const read_watch_t &) = delete;

    disk_dev_t *disk;
    int32_t (*inner)(disk_dev_t *, void *, uint32_t, uint64_t);
    uint64_t from, to;
    std::atomic<int32_t> *stop;
    uint64_t stop_at; // 0: never
    uint32_t delay_ms;
    uint64_t reads = 0;      // reads that touched the range
    uint64_t after_stop = 0; // of those, begun once the flag was 0
};

} // namespace testsupport
