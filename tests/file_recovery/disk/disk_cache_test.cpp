// The read cache over the real device back end (a fake device underneath), and over a
// scripted disk for results a device gives only when it is failing.
#include "file_recovery/disk/disk.h"
#include "file_recovery/disk/disk_cache.h"

#include "support/fake_device.h"
#include "support/mem_disk.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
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

TEST(DiskCache, BadSectorInsideA64KRead)
{
    cached_fake f(1 << 20, DISK_MODE_READAHEAD_8K);
    f.dev->bad_sectors.insert(5); // the sixth sector
    std::vector<uint8_t> buf(65536, 0xEE);
    EXPECT_EQ(2560, f.disk->pread(f.disk, buf.data(), 65536, 0));
    EXPECT_EQ(0, memcmp(buf.data(), f.bytes.data(), 2560));
    for (size_t i = 2560; i < buf.size(); i++)
        ASSERT_EQ(0, buf[i]) << i;
    // One fill of 64 KiB, then sector by sector up to the bad one.
    ASSERT_EQ(7u, f.dev->read_log.size());
    EXPECT_EQ(65536u, f.dev->read_log[0].second);
    EXPECT_EQ(std::make_pair(uint64_t(2560), 512u), f.dev->read_log[6]);

    // The bad sector's fill failed last: no read-ahead until a fill succeeds...
    uint8_t small[512];
    EXPECT_EQ(512, f.disk->pread(f.disk, small, 512, 65536 * 2));
    EXPECT_EQ(512u, f.dev->read_log.back().second);
    // ...then read-ahead again.
    EXPECT_EQ(512, f.disk->pread(f.disk, small, 512, 65536 * 3));
    EXPECT_EQ(8192u, f.dev->read_log.back().second);
}

TEST(DiskCache, SecondFailureInARowIsNotRetried)
{
    cached_fake f(1 << 20, 0);
    f.dev->bad_sectors = {3, 200};
    std::vector<uint8_t> buf(4096, 0xEE);
    EXPECT_EQ(1536, f.disk->pread(f.disk, buf.data(), 4096, 0)); // retried: three good sectors
    size_t reads = f.dev->reads;
    buf.assign(4096, 0xEE);
    EXPECT_EQ(0, f.disk->pread(f.disk, buf.data(), 4096, 200 * 512 - 1024)); // fails again: as it came
    EXPECT_EQ(reads + 1, f.dev->reads);
    for (uint8_t c : buf)
        ASSERT_EQ(0, c);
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

// A hit on a line whose fill came back short ends the read where the line's data ends,
// with zeros after it: never stale bytes, never more than was read.
TEST(DiskCache, ShortLineEndsTheRead)
{
    scripted_t s;
    s.answer = [](uint64_t offset, uint32_t count) -> int32_t {
        if (offset == 0 && count == 4096)
            return 1024; // the sector at 1024 went bad during this read
        return static_cast<int32_t>(count);
    };
    disk_dev_t *cache = new_disk_cache(scripted_disk(&s), 0);
    std::vector<uint8_t> buf(8192, 0xEE);
    // First a failure to use up the retry, so the short 4 KiB line stays as it came.
    auto first = s.answer;
    s.answer = [](uint64_t, uint32_t) -> int32_t { return 0; };
    EXPECT_EQ(0, cache->pread(cache, buf.data(), 512, 500000));
    s.answer = first;
    EXPECT_EQ(1024, cache->pread(cache, buf.data(), 4096, 0));
    buf.assign(8192, 0xEE);
    EXPECT_EQ(512, cache->pread(cache, buf.data(), 8192, 512)); // hits the short line
    for (size_t i = 0; i < buf.size(); i++)
        ASSERT_EQ(i < 512 ? 0xAB : 0, buf[i]) << i;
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
    EXPECT_EQ(-1, cache->pread(cache, buf.data(), 512, 0)); // one sector: no retry
    EXPECT_EQ(-1, cache->pread(cache, buf.data(), 1000, 100)); // hits the failed line
    for (uint8_t c : buf)
        ASSERT_EQ(0, c);
    cache->clean(cache);
}

} // namespace
