// The read cache over the real device back end (a fake device underneath), and over a
// scripted disk for results a device gives only when it is failing.
#include "file_recovery/disk/disk.h"
#include "file_recovery/disk/disk_cache.h"

#include "support/fake_device.h"
#include "support/mem_disk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

using testsupport::fake_device_guard;
using testsupport::patterned_bytes;

namespace {

const char *Q = "\\\\.\\Q:";

struct cached_fake {
    fake_device_guard dev;
    disk_dev_t *disk = nullptr;
    std::vector<uint8_t> bytes;
    cached_fake(size_t size, uint32_t mode, bool strict = true) : dev(Q, patterned_bytes(size), 512)
    {
        bytes = dev->bytes;
        dev->strict_alignment = strict;
        disk_dev_t *raw = file_test_availability_win32(mode, Q, 0);
        disk = raw != nullptr ? new_disk_cache(raw, mode) : nullptr;
        dev->reads = 0;
        dev->read_log.clear();
    }
    ~cached_fake()
    {
        if (disk != nullptr)
            disk->clean(disk);
    }
};

TEST(DiskCache, RepeatedReadsCostOneDeviceRead)
{
    cached_fake f(1 << 20, 0);
    ASSERT_NE(nullptr, f.disk);
    uint8_t a[512], b[512];
    EXPECT_EQ(512, f.disk->pread(f.disk, a, 512, 4096));
    EXPECT_EQ(512, f.disk->pread(f.disk, b, 512, 4096));
    EXPECT_EQ(100, f.disk->pread(f.disk, b, 100, 4096 + 200)); // inside the same line
    EXPECT_EQ(1u, f.dev->reads);
    EXPECT_EQ(0, memcmp(a, f.bytes.data() + 4096, 512));
    EXPECT_EQ(0, memcmp(b, f.bytes.data() + 4296, 100));
}

TEST(DiskCache, ReadSpanningTheEndOfALine)
{
    cached_fake f(1 << 20, 0);
    std::vector<uint8_t> buf(32768);
    EXPECT_EQ(32768, f.disk->pread(f.disk, buf.data(), 32768, 0));
    buf.assign(8192, 0);
    EXPECT_EQ(8192, f.disk->pread(f.disk, buf.data(), 8192, 31744)); // 1 KiB from the line, 7 KiB new
    ASSERT_EQ(2u, f.dev->read_log.size());
    EXPECT_EQ(std::make_pair(uint64_t(32768), 7168u), f.dev->read_log[1]);
    EXPECT_EQ(0, memcmp(buf.data(), f.bytes.data() + 31744, 8192));
}

TEST(DiskCache, ReadAheadByModeBits)
{
    const uint64_t size = 1 << 20;
    struct {
        uint32_t mode;
        uint64_t offset;
        uint32_t fill;
    } cases[] = {
        {0, 4096, 512},
        {DISK_MODE_READAHEAD_8K, 4096, 8192},
        {DISK_MODE_READAHEAD_32K, 4096, 32768},
        {DISK_MODE_READAHEAD_8K | DISK_MODE_READAHEAD_32K, 4096, 8192},
        {DISK_MODE_READAHEAD_8K, size - 8192, 512}, // offset + 8192 reaches the end
        {DISK_MODE_READAHEAD_8K, size - 8192 - 512, 8192},
    };
    for (const auto &c : cases) {
        cached_fake f(size, c.mode);
        uint8_t buf[512];
        EXPECT_EQ(512, f.disk->pread(f.disk, buf, 512, c.offset));
        ASSERT_EQ(1u, f.dev->read_log.size());
        EXPECT_EQ(c.fill, f.dev->read_log[0].second) << "mode " << c.mode << " offset " << c.offset;
        // The rest of the read-ahead is served from the line.
        EXPECT_EQ(512, f.disk->pread(f.disk, buf, 512, c.offset + c.fill - 512));
        EXPECT_EQ(1u, f.dev->reads);
    }
}

// What a read over failing sectors must give: every byte that reads, zeros for the
// sectors that fail and nothing else, and the bytes before the first failure as the
// result (the caller still learns that something failed).
void expect_good_bytes(const cached_fake &f, const std::vector<uint8_t> &buf, uint64_t offset, int32_t result)
{
    int32_t first_bad = static_cast<int32_t>(buf.size());
    for (size_t i = 0; i < buf.size(); i++) {
        const bool bad = f.dev->bad_sectors.count((offset + i) / 512) != 0;
        if (bad && first_bad == static_cast<int32_t>(buf.size()))
            first_bad = static_cast<int32_t>(i);
        ASSERT_EQ(bad ? 0 : f.bytes[offset + i], buf[i]) << "byte " << i;
    }
    EXPECT_EQ(first_bad, result);
}

// Device reads that touched a sector of the set.
size_t reads_touching(const cached_fake &f, const std::set<uint64_t> &sectors)
{
    size_t n = 0;
    for (const auto &[pos, count] : f.dev->read_log)
        for (uint64_t s = pos / 512; s * 512 < pos + count; s++)
            if (sectors.count(s) != 0) {
                n++;
                break;
            }
    return n;
}

// A failed read is read again sector by sector to its end: one bad sector, two far
// apart, a run of eight, an unaligned request, a failure right after a failure.
TEST(DiskCache, BadSectorsCostOnlyThemselves)
{
    struct {
        const char *what;
        std::set<uint64_t> bad;
        uint32_t count;
        uint64_t offset;
    } cases[] = {
        {"one bad sector in a 64 KiB read", {5}, 65536, 0},
        {"two bad sectors far apart", {3, 100}, 65536, 0},
        {"a run of eight", {20, 21, 22, 23, 24, 25, 26, 27}, 32768, 0},
        {"unaligned, the bad sector inside", {2}, 1500, 100},
        {"unaligned, the bad sector first", {0}, 1000, 100},
        {"every sector bad", {8, 9}, 1024, 4096},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        cached_fake f(1 << 20, 0);
        f.dev->bad_sectors = c.bad;
        std::vector<uint8_t> buf(c.count, 0xEE);
        const int32_t got = f.disk->pread(f.disk, buf.data(), c.count, c.offset);
        expect_good_bytes(f, buf, c.offset, got);
        // One read of the request, then one per sector it spans; each bad sector is
        // read once on its own.
        const uint64_t sectors = (c.offset + c.count + 511) / 512 - c.offset / 512;
        EXPECT_EQ(1 + sectors, f.dev->reads);
        EXPECT_EQ(c.bad.size() + 1, reads_touching(f, c.bad));
    }
}

// After a short read, its failed sectors are found by asking for each sector alone: the
// line and the memory of failed sectors answer, so no failed sector reaches the device
// again, and once the line is gone only the good sectors are read again.
TEST(DiskCache, TheFailedSectorsOfAShortReadAreFoundWithoutReadingThemAgain)
{
    struct {
        const char *what;
        std::set<uint64_t> bad;
        uint32_t count;
        uint64_t offset;
        std::vector<std::pair<uint32_t, uint32_t>> failed; // stretches of the request
        bool line_pushed_out;
    } cases[] = {
        {"one bad sector", {5}, 8192, 0, {{2560, 3072}}, false},
        {"a run and one far from it", {3, 4, 5, 14}, 8192, 0, {{1536, 3072}, {7168, 7680}}, false},
        {"the last sector", {15}, 8192, 0, {{7680, 8192}}, false},
        {"unaligned, cut at both ends", {2, 3}, 1536, 1280, {{0, 768}}, false},
        {"after the line was pushed out", {3, 4, 5, 14}, 8192, 0, {{1536, 3072}, {7168, 7680}}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        cached_fake f(1 << 20, 0);
        f.dev->bad_sectors = c.bad;
        std::vector<uint8_t> buf(c.count, 0xEE);
        const uint32_t valid = disk_read_or_zeros(f.disk, buf.data(), c.count, c.offset);
        std::vector<uint8_t> part(512);
        if (c.line_pushed_out)
            for (uint64_t i = 1; i <= CACHE_LINES; i++)
                f.disk->pread(f.disk, part.data(), 512, 65536 * i);
        const size_t touching = reads_touching(f, c.bad);
        const uint64_t reads = f.dev->reads;
        std::vector<std::pair<uint32_t, uint32_t>> failed;
        const uint32_t lost = disk_find_failed_sectors(
            f.disk, buf.data(), c.count, c.offset, valid,
            [](void *arg, uint32_t from, uint32_t to) {
                static_cast<std::vector<std::pair<uint32_t, uint32_t>> *>(arg)->push_back({from, to});
            },
            &failed);
        EXPECT_EQ(c.failed, failed);
        uint32_t expected_lost = 0;
        for (const auto &[from, to] : c.failed)
            expected_lost += to - from;
        EXPECT_EQ(expected_lost, lost);
        expect_good_bytes(f, buf, c.offset, int32_t(valid));
        EXPECT_EQ(touching, reads_touching(f, c.bad));
        if (!c.line_pushed_out) {
            EXPECT_EQ(reads, f.dev->reads);
        }
    }
}

TEST(DiskCache, AFailureAfterAFailureIsReadTheSameWay)
{
    cached_fake f(1 << 20, 0);
    f.dev->bad_sectors = {3, 200};
    std::vector<uint8_t> buf(4096, 0xEE);
    expect_good_bytes(f, buf, 0, f.disk->pread(f.disk, buf.data(), 4096, 0));
    buf.assign(4096, 0xEE);
    const uint64_t at = 200 * 512 - 1024;
    expect_good_bytes(f, buf, at, f.disk->pread(f.disk, buf.data(), 4096, at));
}

// After a failed read, read-ahead waits for a read that succeeds whole.
TEST(DiskCache, NoReadAheadRightAfterAFailure)
{
    cached_fake f(1 << 20, DISK_MODE_READAHEAD_8K);
    f.dev->bad_sectors = {5};
    std::vector<uint8_t> buf(65536, 0xEE);
    expect_good_bytes(f, buf, 0, f.disk->pread(f.disk, buf.data(), 65536, 0));
    uint8_t small[512];
    EXPECT_EQ(512, f.disk->pread(f.disk, small, 512, 65536 * 2));
    EXPECT_EQ(512u, f.dev->read_log.back().second);
    EXPECT_EQ(512, f.disk->pread(f.disk, small, 512, 65536 * 3));
    EXPECT_EQ(8192u, f.dev->read_log.back().second);
}

// Device reads that touched one sector.
size_t reads_of(const cached_fake &f, uint64_t sector)
{
    return reads_touching(f, {sector});
}

// Reads elsewhere on the disk, enough to push every line out.
void push_lines_out(const cached_fake &f)
{
    std::vector<uint8_t> part(512);
    for (uint64_t i = 0; i < CACHE_LINES; i++)
        f.disk->pread(f.disk, part.data(), 512, (uint64_t(4) << 20) + i * 2 * CACHE_READAHEAD_128K);
}

// This thread's reads are read ahead while it lives.
struct thread_read_ahead {
    uint32_t previous;
    explicit thread_read_ahead(uint32_t bytes) : previous(cache_read_ahead_set(bytes)) {}
    ~thread_read_ahead() { cache_read_ahead_set(previous); }
};

// A reader that asks for a read-ahead (a listing) gets it on a disk read as asked, and the
// reads after it are served from the line; the disk's reads are as asked again after it.
TEST(DiskCache, AThreadsReadAheadServesItsNextReads)
{
    cached_fake f(1 << 20, 0);
    uint8_t buf[1024];
    {
        thread_read_ahead ahead(CACHE_READAHEAD_128K);
        EXPECT_EQ(1024, f.disk->pread(f.disk, buf, 1024, 4096));
        EXPECT_EQ(1024, f.disk->pread(f.disk, buf, 1024, 4096 + CACHE_READAHEAD_128K - 1024));
        EXPECT_EQ(0, memcmp(buf, f.bytes.data() + 4096 + CACHE_READAHEAD_128K - 1024, 1024));
        ASSERT_EQ(1u, f.dev->read_log.size());
        EXPECT_EQ(CACHE_READAHEAD_128K, f.dev->read_log[0].second);
    }
    EXPECT_EQ(1024, f.disk->pread(f.disk, buf, 1024, 512 * 1024));
    ASSERT_EQ(2u, f.dev->read_log.size());
    EXPECT_EQ(1024u, f.dev->read_log[1].second);
}

// A listing's read-ahead waits for the disk's first failure: until then the page cache
// below reads ahead for it, and a line would read what nobody asked for; once a sector
// failed, nothing below reads ahead, and its small reads fill lines.
TEST(DiskCache, AReadAheadForAFailingDiskWaitsForTheFirstFailure)
{
    cached_fake f(1 << 20, 0);
    f.dev->bad_sectors = {1000};
    const uint32_t previous = cache_failing_read_ahead_set(CACHE_READAHEAD_128K);
    uint8_t buf[1024];
    EXPECT_EQ(1024, f.disk->pread(f.disk, buf, 1024, 4096));
    EXPECT_EQ(1024, f.disk->pread(f.disk, buf, 1024, 8192));
    ASSERT_EQ(2u, f.dev->read_log.size());
    EXPECT_EQ(1024u, f.dev->read_log[1].second) << "read as asked while the disk is healthy";
    EXPECT_EQ(0, f.disk->pread(f.disk, buf, 512, 1000 * 512));
    EXPECT_EQ(512, f.disk->pread(f.disk, buf, 512, 0)); // as asked right after a failure
    f.dev->read_log.clear();
    EXPECT_EQ(1024, f.disk->pread(f.disk, buf, 1024, 65536));
    EXPECT_EQ(1024, f.disk->pread(f.disk, buf, 1024, 65536 + CACHE_READAHEAD_128K - 1024));
    EXPECT_EQ(0, memcmp(buf, f.bytes.data() + 65536 + CACHE_READAHEAD_128K - 1024, 1024));
    ASSERT_EQ(1u, f.dev->read_log.size());
    EXPECT_EQ(CACHE_READAHEAD_128K, f.dev->read_log[0].second);
    EXPECT_EQ(CACHE_READAHEAD_128K, cache_failing_read_ahead_set(previous));
}

// Where the back end reads the disk unbuffered from the first read (an image whose FUSE
// file system passes reads straight through), nothing below reads ahead from the start,
// and a listing's small reads fill lines before any failure.
TEST(DiskCache, AReadAheadForAFailingDiskServesADiskReadUnbufferedFromTheFirst)
{
    cached_fake f(1 << 20, 0);
    static_cast<disk_cache_t *>(f.disk->data)->disk->access_mode |= DISK_MODE_UNBUFFERED;
    const uint32_t previous = cache_failing_read_ahead_set(CACHE_READAHEAD_128K);
    uint8_t buf[1024];
    EXPECT_EQ(1024, f.disk->pread(f.disk, buf, 1024, 4096));
    EXPECT_EQ(1024, f.disk->pread(f.disk, buf, 1024, 4096 + CACHE_READAHEAD_128K - 1024));
    EXPECT_EQ(0, memcmp(buf, f.bytes.data() + 4096 + CACHE_READAHEAD_128K - 1024, 1024));
    ASSERT_EQ(1u, f.dev->read_log.size());
    EXPECT_EQ(CACHE_READAHEAD_128K, f.dev->read_log[0].second);
    EXPECT_EQ(CACHE_READAHEAD_128K, cache_failing_read_ahead_set(previous));
}

// A line read ahead over bad sectors, some of them where nobody asked yet: the line is
// read again sector by sector, so whatever reads come after (the line itself, small
// reads across it, a large one around it, once the line is gone), every good sector
// comes back and each bad one reaches the device twice at most.
TEST(DiskCache, ALineReadAheadOverBadSectorsKeepsEveryGoodSector)
{
    thread_read_ahead ahead(CACHE_READAHEAD_128K);
    const uint64_t first = 256; // the request's first sector
    struct {
        const char *what;
        std::set<uint64_t> bad;
        uint32_t count;
    } cases[] = {
        {"a bad sector only in the part read ahead", {300}, 1024},
        {"bad sectors in the request and ahead of it", {first + 1, 400, 401}, 2048},
        {"the request's only sector bad, one more ahead", {first, 350}, 512},
        {"a run of eight across the line's end", {508, 509, 510, 511, 512, 513, 514, 515}, 4096},
        {"the line's last sector", {first + CACHE_READAHEAD_128K / 512 - 1}, 512},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        cached_fake f(8 << 20, 0);
        f.dev->bad_sectors = c.bad;
        const uint64_t offset = first * 512;
        std::vector<uint8_t> buf(c.count, 0xEE);
        expect_good_bytes(f, buf, offset, f.disk->pread(f.disk, buf.data(), c.count, offset));
        ASSERT_EQ(CACHE_READAHEAD_128K, f.dev->read_log.front().second) << "the request was read ahead";
        // The whole line is held, its bad sectors as zeros.
        const uint64_t reads = f.dev->reads;
        std::vector<uint8_t> line(CACHE_READAHEAD_128K, 0xEE);
        expect_good_bytes(f, line, offset, f.disk->pread(f.disk, line.data(), CACHE_READAHEAD_128K, offset));
        EXPECT_EQ(reads, f.dev->reads);
        // Small reads across the line and past both its ends, then one large read.
        push_lines_out(f);
        const uint64_t from = offset - 8192, to = offset + CACHE_READAHEAD_128K + 8192;
        for (uint64_t at = from; at < to; at += 1536) {
            std::vector<uint8_t> part(1536, 0xEE);
            expect_good_bytes(f, part, at, f.disk->pread(f.disk, part.data(), 1536, at));
        }
        push_lines_out(f);
        std::vector<uint8_t> around(to - from, 0xEE);
        expect_good_bytes(f, around, from, f.disk->pread(f.disk, around.data(), uint32_t(to - from), from));
        for (uint64_t sector : c.bad) {
            EXPECT_LE(reads_of(f, sector), 2u) << "sector " << sector;
            EXPECT_GE(reads_of(f, sector), 1u) << "sector " << sector;
        }
    }
}

// Once failed, a sector is never read again: not by a later read of the same place
// (from a line or from the device), nor by one that covers it with good sectors around.
TEST(DiskCache, FailedSectorsAreNeverReadAgain)
{
    cached_fake f(1 << 20, 0);
    const std::set<uint64_t> bad = {5, 40, 41, 42, 43, 44, 45, 46, 47};
    f.dev->bad_sectors = bad;
    std::vector<uint8_t> buf(32768, 0xEE);
    expect_good_bytes(f, buf, 0, f.disk->pread(f.disk, buf.data(), 32768, 0));
    const size_t first_pass = reads_touching(f, bad);
    // The same place again, from the line the first read left.
    size_t reads = f.dev->reads;
    buf.assign(32768, 0xEE);
    expect_good_bytes(f, buf, 0, f.disk->pread(f.disk, buf.data(), 32768, 0));
    std::vector<uint8_t> part(1024, 0xEE);
    expect_good_bytes(f, part, 2048, f.disk->pread(f.disk, part.data(), 1024, 2048));
    EXPECT_EQ(reads, f.dev->reads);
    // Sixteen other reads push the line out; then only the good stretches between the
    // bad sectors are read, each in one read.
    for (uint64_t i = 1; i <= CACHE_LINES; i++)
        f.disk->pread(f.disk, part.data(), 512, 65536 * i);
    reads = f.dev->reads;
    buf.assign(65536, 0xEE);
    expect_good_bytes(f, buf, 0, f.disk->pread(f.disk, buf.data(), 65536, 0));
    EXPECT_EQ(reads + 3, f.dev->reads);
    EXPECT_EQ(first_pass, reads_touching(f, bad));
}

// A read past the end of the device gives the bytes that exist and zeros after them;
// the missing sectors are not bad ones (nothing is remembered of them).
TEST(DiskCache, ReadCrossingTheEnd)
{
    cached_fake f(10000, 0, false);
    std::vector<uint8_t> buf(4096, 0xEE);
    EXPECT_EQ(10000 - 8192, f.disk->pread(f.disk, buf.data(), 4096, 8192));
    EXPECT_EQ(0, memcmp(buf.data(), f.bytes.data() + 8192, 10000 - 8192));
    for (size_t i = 10000 - 8192; i < buf.size(); i++)
        ASSERT_EQ(0, buf[i]) << i;
    EXPECT_EQ(0u, static_cast<disk_cache_t *>(f.disk->data)->bad.count);
}

TEST(DiskCache, WriteEmptiesOverlappingLinesAndIsRefused)
{
    cached_fake f(1 << 20, 0);
    uint8_t buf[4096];
    f.disk->pread(f.disk, buf, 4096, 0);
    f.disk->pread(f.disk, buf, 4096, 8192);
    EXPECT_EQ(-1, f.disk->pwrite(f.disk, "x", 1, 4095)); // the volume refuses it
    EXPECT_EQ(1u, f.disk->written_flag);
    size_t reads = f.dev->reads;
    f.disk->pread(f.disk, buf, 512, 8192); // untouched line: still cached
    EXPECT_EQ(reads, f.dev->reads);
    f.disk->pread(f.disk, buf, 512, 0); // overlapped line: read again
    EXPECT_EQ(reads + 1, f.dev->reads);
    EXPECT_EQ(-1, f.disk->sync(f.disk));
}

TEST(DiskCache, WrapperDescribesTheWrappedDisk)
{
    cached_fake f(1 << 20, 0);
    f.disk->cylinders = 7; // the wrapper's geometry is what the texts show
    EXPECT_STREQ("Drive Q: - 1048 KB / 1024 KiB - CHS 7 255 63 (RO)", f.disk->description(f.disk));
    EXPECT_STREQ("Drive Q: - 1048 KB / 1024 KiB (RO) - FAKE Test Disk", f.disk->description_short(f.disk));
    EXPECT_STREQ("FAKE Test Disk", f.disk->model);
    EXPECT_EQ(0u, f.disk->rbuffer_size);
}

// A go-on flag that drops during the device's n-th read from now (as a user stops
// while the disk answers), through a hook on the device's own reads below the cache.
struct stop_during_read {
    std::atomic<int32_t> keep_going{1};
    uint64_t reads = 0, stop_at = 0;
    disk_dev_t *raw;
    int32_t (*device_pread)(disk_dev_t *, void *, uint32_t, uint64_t);
    static stop_during_read *current;

    stop_during_read(const cached_fake &f, uint64_t n) : stop_at(n), raw(static_cast<disk_cache_t *>(f.disk->data)->disk)
    {
        current = this;
        device_pread = raw->pread;
        raw->pread = [](disk_dev_t *d, void *b, uint32_t c, uint64_t o) {
            const int32_t r = current->device_pread(d, b, c, o);
            if (++current->reads == current->stop_at)
                current->keep_going.store(0);
            return r;
        };
    }
    ~stop_during_read()
    {
        raw->pread = device_pread;
        current = nullptr;
    }
};
stop_during_read *stop_during_read::current = nullptr;

// This thread's reads stop at a flag while it lives.
struct thread_stop {
    cache_stop_t previous;
    explicit thread_stop(const std::atomic<int32_t> *flag) : previous(cache_stop_set({flag, 0})) {}
    ~thread_stop() { cache_stop_set(previous); }
};

// A stop is heard between any two device reads of a request read again sector by
// sector after it failed, in the request and in the part of a line read ahead for it:
// the device gets no read after the one the stop came during. The read gives what it
// read, its result ending before the first byte it did not give (the rest is zeros);
// no sector it did not read alone is remembered as bad, and no line holds what it did
// not read (the same read again gives no more while stopped). Read again once the
// stop is lifted, every good sector comes back and each bad one has reached the device
// twice at most: the sectors the failed read took in that the stop kept from being
// read alone are read alone, never in a larger read.
TEST(DiskCache, AStopEndsAFailedReadBetweenTwoSectorReads)
{
    struct {
        const char *what;
        std::set<uint64_t> bad;
        uint32_t read_ahead; // the thread's
        uint32_t count;      // the request's, at 0
        uint64_t stop_during; // the device read the stop comes during
        uint32_t given;      // bytes of the request read by then
        std::set<uint64_t> failed_alone;
    } cases[] = {
        {"in a request read again sector by sector", {3, 40, 41}, 0, 32768, 10, 9 * 512, {3}},
        {"during the read that failed", {3, 40}, 0, 32768, 1, 0, {}},
        {"in the request's part of a line read ahead", {3, 100}, CACHE_READAHEAD_128K, 4096, 4, 3 * 512, {}},
        {"in the part of a line read ahead", {3, 100}, CACHE_READAHEAD_128K, 4096, 20, 4096, {3}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        cached_fake f(1 << 20, 0);
        f.dev->bad_sectors = c.bad;
        thread_read_ahead ahead(c.read_ahead);
        stop_during_read hook(f, c.stop_during);
        thread_stop stop(&hook.keep_going);
        const disk_cache_t *cache = static_cast<disk_cache_t *>(f.disk->data);

        std::vector<uint8_t> buf(c.count, 0xEE);
        const int32_t result = f.disk->pread(f.disk, buf.data(), c.count, 0);
        EXPECT_EQ(c.stop_during, f.dev->reads) << "no device read after the stop";
        uint32_t first_bad = c.given;
        for (uint32_t i = 0; i < c.count; i++) {
            const bool bad = c.bad.count(i / 512) != 0;
            if (bad && i < first_bad)
                first_bad = i;
            ASSERT_EQ(i < c.given && !bad ? f.bytes[i] : 0, buf[i]) << "byte " << i;
        }
        const int32_t expected = c.given == 0 ? -1 : int32_t(first_bad); // -1: nothing read
        EXPECT_EQ(expected, result);
        for (uint64_t s = 0; s < 1024; s++)
            EXPECT_EQ(c.failed_alone.count(s) != 0, bad_sectors_has(&cache->bad, s)) << "sector " << s;
        // Stopped, the thread reads nothing more: not the same request, not elsewhere.
        buf.assign(c.count, 0xEE);
        EXPECT_EQ(expected, f.disk->pread(f.disk, buf.data(), c.count, 0));
        for (uint32_t i = c.given; i < c.count; i++)
            ASSERT_EQ(0, buf[i]) << "byte " << i;
        std::vector<uint8_t> elsewhere(512, 0xEE);
        EXPECT_EQ(-1, f.disk->pread(f.disk, elsewhere.data(), 512, 512 * 1024));
        EXPECT_EQ(std::vector<uint8_t>(512, 0), elsewhere);
        EXPECT_EQ(c.stop_during, f.dev->reads);

        hook.keep_going.store(1);
        std::vector<uint8_t> all(CACHE_READAHEAD_128K, 0xEE);
        expect_good_bytes(f, all, 0, f.disk->pread(f.disk, all.data(), CACHE_READAHEAD_128K, 0));
        for (uint64_t sector : c.bad) {
            EXPECT_LE(reads_of(f, sector), 2u) << "sector " << sector;
            EXPECT_TRUE(bad_sectors_has(&cache->bad, sector)) << "sector " << sector;
        }
    }
}

// A disk that answers each fill from a script: (offset, count) -> result; bytes it
// "reads" are 0xAB, the rest of its buffer is left as stale 0xCD.
struct scripted_t {
    std::function<int32_t(uint64_t, uint32_t)> answer;
    int reads = 0;
};

int32_t scripted_pread(disk_dev_t *disk, void *buffer, uint32_t count, uint64_t offset)
{
    auto *s = static_cast<scripted_t *>(disk->data);
    s->reads++;
    int32_t r = s->answer(offset, count);
    memset(buffer, 0xCD, count);
    if (r > 0)
        memset(buffer, 0xAB, static_cast<size_t>(r));
    return r;
}

void scripted_clean(disk_dev_t *disk)
{
    free(disk);
}

disk_dev_t *scripted_disk(scripted_t *s)
{
    auto *d = static_cast<disk_dev_t *>(calloc(1, sizeof(disk_dev_t)));
    d->data = s;
    d->sector_size = 512;
    d->real_size = d->disk_size = 1 << 20;
    d->pread = scripted_pread;
    d->clean = scripted_clean;
    return d;
}

// A fill that comes back short leaves stale bytes after what it read; the sectors from
// there on are read one by one, so a short read that was only short costs nothing.
TEST(DiskCache, ShortFillIsReadOnSectorBySector)
{
    scripted_t s;
    s.answer = [](uint64_t offset, uint32_t count) -> int32_t {
        return offset == 0 && count == 4096 ? 1024 : static_cast<int32_t>(count);
    };
    disk_dev_t *cache = new_disk_cache(scripted_disk(&s), 0);
    std::vector<uint8_t> buf(4096, 0xEE);
    EXPECT_EQ(4096, cache->pread(cache, buf.data(), 4096, 0));
    for (size_t i = 0; i < buf.size(); i++)
        ASSERT_EQ(0xAB, buf[i]) << i;
    EXPECT_EQ(1 + 6, s.reads); // the fill, then the six sectors after its first 1024 bytes
    cache->clean(cache);
}

TEST(DiskCache, FailureNeverBecomesAPositiveCount)
{
    scripted_t s;
    s.answer = [](uint64_t offset, uint32_t count) -> int32_t {
        return offset < 512 ? -1 : static_cast<int32_t>(count); // positioning fails there
    };
    disk_dev_t *cache = new_disk_cache(scripted_disk(&s), 0);
    std::vector<uint8_t> buf(1000, 0xEE);
    EXPECT_EQ(-1, cache->pread(cache, buf.data(), 512, 0)); // nothing at all was read
    for (size_t i = 0; i < 512; i++)
        ASSERT_EQ(0, buf[i]) << i;
    buf.assign(1000, 0xEE);
    EXPECT_EQ(0, cache->pread(cache, buf.data(), 1000, 100)); // the first sector failed
    for (size_t i = 0; i < buf.size(); i++)
        ASSERT_EQ(i < 412 ? 0 : 0xAB, buf[i]) << i;
    cache->clean(cache);
}

// A line read ahead that comes back short (a buffered read gives the bytes before the
// sector that failed) is read on sector by sector to its end too: the sector that failed
// is met once more, remembered, and never read again.
TEST(DiskCache, ALineReadAheadThatComesBackShortIsReadOnSectorBySector)
{
    const uint64_t bad = 20;
    scripted_t s;
    int touched = 0;
    s.answer = [&](uint64_t offset, uint32_t count) -> int32_t {
        if (offset > bad * 512 || offset + count <= bad * 512)
            return static_cast<int32_t>(count);
        touched++;
        return offset == bad * 512 ? -1 : static_cast<int32_t>(bad * 512 - offset);
    };
    disk_dev_t *cache = new_disk_cache(scripted_disk(&s), DISK_MODE_READAHEAD_8K);
    std::vector<uint8_t> buf(4096, 0xEE);
    EXPECT_EQ(1024, cache->pread(cache, buf.data(), 1024, 16 * 512)); // the line: sectors 16..31
    EXPECT_EQ(2048, cache->pread(cache, buf.data(), 4096, 16 * 512)); // the bytes before sector 20
    for (size_t i = 0; i < buf.size(); i++)
        ASSERT_EQ(i >= 2048 && i < 2560 ? 0 : 0xAB, buf[i]) << i;
    for (int i = 1; i <= CACHE_LINES; i++) // push the line out
        cache->pread(cache, buf.data(), 512, 65536 * i);
    buf.assign(8192, 0xEE);
    EXPECT_EQ(2048, cache->pread(cache, buf.data(), 8192, 16 * 512));
    EXPECT_EQ(0, buf[2048]);
    EXPECT_EQ(0xAB, buf[2560]);
    EXPECT_EQ(2, touched);
    cache->clean(cache);
}

} // namespace
