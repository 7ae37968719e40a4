// The memory of failed sectors: runs merge as sectors join them, lookups find the next
// remembered sector, and the memory stays bounded, forgetting the run farthest from
// the newest failure.
#include "file_recovery/disk/bad_sectors.h"
#include "file_recovery/disk/disk_cache.h"

#include "support/fake_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

namespace {

std::vector<std::pair<uint64_t, uint64_t>> runs_of(const bad_sectors_t &bad)
{
    std::vector<std::pair<uint64_t, uint64_t>> out;
    for (uint32_t i = 0; i < bad.count; i++)
        out.emplace_back(bad.runs[i].first, bad.runs[i].last);
    return out;
}

TEST(BadSectors, RunsMergeAndAreFound)
{
    struct {
        const char *what;
        std::vector<uint64_t> added;
        std::vector<std::pair<uint64_t, uint64_t>> runs;
    } cases[] = {
        {"apart", {9, 3, 20}, {{3, 3}, {9, 9}, {20, 20}}},
        {"a run grows either way", {10, 11, 9, 12}, {{9, 12}}},
        {"a sector joins two runs", {5, 7, 6}, {{5, 7}}},
        {"twice is once", {4, 4, 4}, {{4, 4}}},
        {"sector zero", {1, 0}, {{0, 1}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        bad_sectors_t bad{};
        bad_run_t forgotten;
        for (uint64_t s : c.added)
            EXPECT_FALSE(bad_sectors_add(&bad, s, &forgotten));
        EXPECT_EQ(c.runs, runs_of(bad));
        for (const auto &[first, last] : c.runs) {
            EXPECT_TRUE(bad_sectors_has(&bad, first));
            EXPECT_TRUE(bad_sectors_has(&bad, last));
            EXPECT_FALSE(bad_sectors_has(&bad, last + 1));
            EXPECT_EQ(first, bad_sectors_next(&bad, first > 0 ? first - 1 : 0));
            EXPECT_EQ(last, bad_sectors_next(&bad, last));
        }
        EXPECT_EQ(UINT64_MAX, bad_sectors_next(&bad, c.runs.back().second + 1));
        bad_sectors_free(&bad);
    }
}

TEST(BadSectors, MemoryIsBoundedAndForgetsTheFarthestRun)
{
    bad_sectors_t bad{};
    bad_run_t forgotten{};
    for (uint64_t i = 0; i < BAD_SECTORS_MAX_RUNS; i++)
        ASSERT_FALSE(bad_sectors_add(&bad, 1000 + 2 * i, &forgotten));
    EXPECT_EQ(uint32_t(BAD_SECTORS_MAX_RUNS), bad.capacity);
    // Past the last run: the first one is the farthest.
    const uint64_t after = 1000 + 2 * BAD_SECTORS_MAX_RUNS + 10;
    ASSERT_TRUE(bad_sectors_add(&bad, after, &forgotten));
    EXPECT_EQ(1000u, forgotten.first);
    EXPECT_FALSE(bad_sectors_has(&bad, 1000));
    EXPECT_TRUE(bad_sectors_has(&bad, after));
    // Before the first run: the last one (the sector just added) is the farthest.
    ASSERT_TRUE(bad_sectors_add(&bad, 5, &forgotten));
    EXPECT_EQ(after, forgotten.first);
    EXPECT_TRUE(bad_sectors_has(&bad, 5));
    EXPECT_EQ(uint32_t(BAD_SECTORS_MAX_RUNS), bad.count);
    // A sector that joins a run needs no room.
    EXPECT_FALSE(bad_sectors_add(&bad, 6, &forgotten));
    bad_sectors_free(&bad);
}

// A line whose holes the memory forgot can no longer tell them from data: it is read
// again rather than serving its zeros as good bytes. So is a request whose own failed
// sectors outnumber the memory.
TEST(BadSectors, ALineWhoseHolesAreForgottenIsReadAgain)
{
    testsupport::fake_device_guard dev("\\\\.\\Q:", testsupport::patterned_bytes(16 << 20), 512);
    disk_dev_t *raw = file_test_availability_win32(0, "\\\\.\\Q:", 0);
    ASSERT_NE(nullptr, raw);
    disk_dev_t *disk = new_disk_cache(raw, 0);
    const bad_sectors_t &bad = static_cast<disk_cache_t *>(disk->data)->bad;
    dev->bad_sectors = {3};
    std::vector<uint8_t> buf(4096, 0xEE);
    EXPECT_EQ(1536, disk->pread(disk, buf.data(), 4096, 0));
    // One read with as many more separate bad sectors as the memory holds: the
    // farthest run, sector 3, is forgotten, while its line is still cached.
    const uint64_t base = 10000;
    for (uint64_t i = 0; i < BAD_SECTORS_MAX_RUNS; i++)
        dev->bad_sectors.insert(base + 2 * i);
    std::vector<uint8_t> big(BAD_SECTORS_MAX_RUNS * 1024);
    EXPECT_EQ(0, disk->pread(disk, big.data(), static_cast<uint32_t>(big.size()), base * 512));
    EXPECT_FALSE(bad_sectors_has(&bad, 3));
    EXPECT_EQ(uint32_t(BAD_SECTORS_MAX_RUNS), bad.count);
    dev->bad_sectors.erase(3); // it reads now: the line's zeros would be wrong
    buf.assign(4096, 0xEE);
    EXPECT_EQ(4096, disk->pread(disk, buf.data(), 4096, 0));
    EXPECT_EQ(0, memcmp(buf.data(), dev->bytes.data(), 4096));

    // One more bad sector, just before them, in a request that covers them all: more
    // bad sectors than the memory holds, so it forgets one of the request's own, and
    // the request's line is not kept: that sector does not come back from it as data.
    dev->bad_sectors.insert(base - 2);
    std::vector<uint8_t> again(big.size() + 1024);
    EXPECT_EQ(0, disk->pread(disk, again.data(), static_cast<uint32_t>(again.size()), (base - 2) * 512));
    uint64_t forgotten = 0;
    for (uint64_t s : dev->bad_sectors)
        if (!bad_sectors_has(&bad, s))
            forgotten = s;
    ASSERT_NE(0u, forgotten);
    const uint64_t reads = dev->reads;
    uint8_t sector[512];
    EXPECT_EQ(0, disk->pread(disk, sector, 512, forgotten * 512));
    EXPECT_EQ(reads + 1, dev->reads);
    disk->clean(disk);
}

} // namespace
