#pragma once
// The read cache every listed disk is wrapped in: the wrapper is a disk_dev_t whose
// reads are served from 16 recently read blocks; everything else goes to the wrapped
// disk. A read that fails is read again sector by sector to its end, so one bad
// sector costs only itself: every sector that reads comes back, each unreadable one
// is zeros, and the result (the bytes before the first sector that failed) still tells
// the caller that something failed. Sectors that failed are remembered, so no read
// touches them again.
//
// With a read-ahead (the DISK_MODE_READAHEAD_* bits for every read of the disk,
// cache_read_ahead_set for a thread's reads, or cache_failing_read_ahead_set for a
// thread's reads of a disk that has failed a read or is read unbuffered from the first,
// DISK_MODE_UNBUFFERED), a read smaller than it fills a line
// of that size from its start in one read of the wrapped disk, and the reads after it
// are served from the line. A line is never read ahead over a remembered bad sector, nor right
// after a read that failed; a line whose read fails is read again sector by sector, the
// part nobody asked for included, so a bad sector there is met once more at most and
// then remembered.
//
// A thread's reads may be ended by a stop (cache_stop_set): from then on the cache
// reads nothing more from the disk for that thread, not even the next sector of a line
// it is reading again sector by sector. What was not read comes back as not read: the
// result ends before it, it is zeros, it is not remembered as bad, and no line holds
// it. The sectors of a failed read that a stop kept from being read alone are read
// alone when next asked for (never within a larger read), so even then a bad sector
// reaches the disk no more often.
#include "file_recovery/disk/bad_sectors.h"
#include "file_recovery/disk/disk.h"

#include <atomic>
#include <cstdint>
#include <mutex>

#define CACHE_LINES 16
#define CACHE_LINE_MIN_SIZE 32768
#define CACHE_READAHEAD_8K 8192
#define CACHE_READAHEAD_32K 32768
#define CACHE_READAHEAD_128K 131072

struct cache_line_t {
    uint8_t *buffer;      // null until first used
    uint32_t capacity;
    uint32_t length;      // bytes the line holds; 0 marks the line empty
    uint64_t line_offset; // on the wrapped disk
    int32_t result;       // what the wrapped disk's pread returned for the fill
    uint32_t holes;       // non-zero: some of its sectors failed (zeros, and remembered)
};

struct disk_cache_t {
    disk_dev_t *disk; // the wrapped disk, owned
    cache_line_t lines[CACHE_LINES];
    uint32_t current;   // the line filled last
    uint32_t readahead; // bytes
    uint32_t failures;  // fills in a row that came back short
    bool failed;        // some sector of the wrapped disk has failed
    bad_sectors_t bad;  // the wrapped disk's sectors that failed
    // Sectors a read that failed took in and a stop kept from being read alone: each is
    // read alone when next asked for, then forgotten (or remembered as bad).
    bad_sectors_t untried;
};

disk_dev_t *new_disk_cache(disk_dev_t *disk, uint32_t mode);
// Sets the read-ahead of this thread's reads through any read cache (0: none beyond the
// disk's own) and returns the one it replaces, to be set back. For a reader that knows
// how far its next reads go, such as a file's copy over a run of clusters.
uint32_t cache_read_ahead_set(uint32_t bytes);
// The same for this thread's reads of a disk that has failed a read or is read
// unbuffered from the first (DISK_MODE_UNBUFFERED: an image whose FUSE file system passes
// reads straight through), and returns the one it replaces. For a reader of many small
// reads close together, such as a listing: a healthy volume is read through the page
// cache, whose own readahead serves them, and a line would only read what nobody asked
// for; once a read failed, or where the volume is read unbuffered below the cache from
// the first, nothing is read ahead there, and each of them would be a round trip to the
// disk.
uint32_t cache_failing_read_ahead_set(uint32_t bytes);
// What ends this thread's reads: a go-on flag and the value of it that means stop.
struct cache_stop_t {
    const std::atomic<int32_t> *flag; // null: nothing does
    int32_t stop_value;
};
// Sets what ends this thread's reads through any read cache and returns the one it
// replaces, to be set back. For a reader whose go-on flag a user drops (a preview
// left, an export or a scan stopped): a line that fails is read again a sector at a
// time, and on a dying disk each sector may cost seconds.
cache_stop_t cache_stop_set(cache_stop_t stop);
// The same, keeping the one set when flag is null.
cache_stop_t cache_stop_also(const std::atomic<int32_t> *flag, int32_t stop_value);
int32_t cache_pread(disk_dev_t *disk, void *buffer, uint32_t count, uint64_t offset);
int32_t cache_pread_aux(disk_dev_t *disk, void *buffer, uint32_t count, uint64_t offset, int readahead_allowed);
int32_t cache_pwrite(disk_dev_t *disk, const void *buffer, uint32_t count, uint64_t offset);
int32_t cache_sync(disk_dev_t *disk);
void cache_clean(disk_dev_t *disk);
const char *cache_description(disk_dev_t *disk);
const char *cache_description_short(disk_dev_t *disk);

// The one engine I/O lock. Every read and write through a cache wrapper holds it, so
// the scan, the preview, the export and the NTFS library never interleave on a disk;
// code that needs several reads to stay together may hold it too (it is recursive).
std::recursive_mutex &engine_io_mutex();
