// The memory of failed sectors: runs merge as sectors join them, lookups find the next
// remembered sector, and nothing is forgotten however many there are, at 8 bytes a run.
#include "file_recovery/disk/bad_sectors.h"
#include "file_recovery/disk/disk_cache.h"

#include "support/fake_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace {

std::vector<std::pair<uint64_t, uint64_t>> runs_of(const bad_sectors_t &bad)
{
    std::vector<std::pair<uint64_t, uint64_t>> out;
    bad_run_t run;
    for (uint64_t s = 0; bad_sectors_run_from(&bad, s, &run); s = run.last + 1)
        out.emplace_back(run.first, run.last);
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
        for (uint64_t s : c.added)
            bad_sectors_add(&bad, s);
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

// A sector taken off: from a run of one, either end or the middle of a longer run (which
// splits in two), from a full chunk, or not there at all.
TEST(BadSectors, ASectorTakenOffLeavesTheRestAsItWas)
{
    struct {
        const char *what;
        std::vector<uint64_t> added;
        uint64_t removed;
        bool was_there;
        std::vector<std::pair<uint64_t, uint64_t>> runs;
    } cases[] = {
        {"a run of one", {4, 9}, 4, true, {{9, 9}}},
        {"a run's first", {4, 5, 6}, 4, true, {{5, 6}}},
        {"a run's last", {4, 5, 6}, 6, true, {{4, 5}}},
        {"a run's middle", {4, 5, 6, 7}, 5, true, {{4, 4}, {6, 7}}},
        {"between runs", {4, 6}, 5, false, {{4, 4}, {6, 6}}},
        {"past every run", {4}, 5, false, {{4, 4}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        bad_sectors_t bad{};
        for (uint64_t s : c.added)
            bad_sectors_add(&bad, s);
        EXPECT_EQ(c.was_there, bad_sectors_remove(&bad, c.removed));
        EXPECT_FALSE(bad_sectors_has(&bad, c.removed));
        EXPECT_EQ(c.runs, runs_of(bad));
        bad_sectors_free(&bad);
    }
    // The middles of runs in full chunks: each split needs room the chunk has not.
    bad_sectors_t bad{};
    const uint64_t n = 4 * BAD_SECTORS_CHUNK_RUNS;
    for (uint64_t i = 0; i < n; i++)
        for (uint64_t k = 0; k < 3; k++)
            bad_sectors_add(&bad, 10 * i + k);
    for (uint64_t i = 0; i < n; i++)
        ASSERT_TRUE(bad_sectors_remove(&bad, 10 * i + 1));
    EXPECT_EQ(2 * n, bad.runs);
    for (uint64_t i = 0; i < n; i++) {
        ASSERT_TRUE(bad_sectors_has(&bad, 10 * i));
        ASSERT_FALSE(bad_sectors_has(&bad, 10 * i + 1));
        ASSERT_TRUE(bad_sectors_has(&bad, 10 * i + 2));
        ASSERT_EQ(10 * i + 2, bad_sectors_next(&bad, 10 * i + 1));
    }
    bad_sectors_free(&bad);
}

// A dying disk's worth of separate bad sectors, met in disk order, backwards and at
// random: every one is kept and found, neighbours between them are not, and a million
// runs take a few MiB.
TEST(BadSectors, AMillionRunsAreAllKept)
{
    const uint64_t n = 1000000;
    struct {
        const char *what;
        uint64_t (*nth)(uint64_t i, uint64_t n);
    } orders[] = {
        {"in disk order", [](uint64_t i, uint64_t) { return i; }},
        {"backwards", [](uint64_t i, uint64_t n) { return n - 1 - i; }},
        {"scattered", [](uint64_t i, uint64_t n) { return i * 7919 % n; }}, // 7919 is prime
    };
    for (const auto &o : orders) {
        SCOPED_TRACE(o.what);
        bad_sectors_t bad{};
        for (uint64_t i = 0; i < n; i++)
            ASSERT_TRUE(bad_sectors_add(&bad, 3 * o.nth(i, n) + 1000));
        EXPECT_EQ(n, bad.runs);
        EXPECT_LE(bad_sectors_memory(&bad), uint64_t{20} << 20);
        for (uint64_t k = 0; k < n; k++) {
            const uint64_t s = 3 * k + 1000;
            const uint64_t next = k + 1 < n ? s + 3 : UINT64_MAX;
            if (!bad_sectors_has(&bad, s) || bad_sectors_has(&bad, s + 1) || bad_sectors_next(&bad, s + 1) != next) {
                ADD_FAILURE() << "sector " << s;
                break;
            }
        }
        EXPECT_EQ(1000u, bad_sectors_next(&bad, 0));
        EXPECT_EQ(UINT64_MAX, bad_sectors_next(&bad, 3 * n + 1000));
        bad_sectors_free(&bad);
    }
    bad_sectors_t seq{};
    for (uint64_t i = 0; i < n; i++)
        bad_sectors_add(&seq, 2 * i);
    // Met in the order a disk is read, chunks stay full: 8 bytes a run.
    EXPECT_LE(bad_sectors_memory(&seq), n * 8 + (uint64_t{1} << 20));
    bad_sectors_free(&seq);
}

// A run longer than one packed run holds, filled from both ends and the middle: every
// sector of it is remembered, and nothing beside it.
TEST(BadSectors, LongRunsStayWhole)
{
    bad_sectors_t bad{};
    const uint64_t first = 5000, last = first + 200000;
    for (uint64_t s = first + 100000; s <= last; s++)
        bad_sectors_add(&bad, s);
    for (uint64_t s = first + 100000; s-- > first;)
        bad_sectors_add(&bad, s);
    EXPECT_FALSE(bad_sectors_add(&bad, first + 65536));
    EXPECT_FALSE(bad_sectors_has(&bad, first - 1));
    EXPECT_FALSE(bad_sectors_has(&bad, last + 1));
    for (uint64_t s = first; s <= last; s++)
        if (!bad_sectors_has(&bad, s) || bad_sectors_next(&bad, s) != s) {
            ADD_FAILURE() << "sector " << s;
            break;
        }
    EXPECT_EQ(first, bad_sectors_next(&bad, 0));
    EXPECT_EQ(UINT64_MAX, bad_sectors_next(&bad, last + 1));
    bad_sectors_free(&bad);
}

// Every other sector of 10,000 fails: through the cache, read over and over in requests
// of several sizes, each of them reaches the device at most twice (the read that met
// it, and alone), however many the memory holds.
TEST(BadSectors, ManyBadSectorsAreNeverReadAThirdTime)
{
    testsupport::fake_device_guard dev("\\\\.\\Q:", testsupport::patterned_bytes(16 << 20), 512);
    disk_dev_t *raw = file_test_availability_win32(0, "\\\\.\\Q:", 0);
    ASSERT_NE(nullptr, raw);
    disk_dev_t *disk = new_disk_cache(raw, 0);
    const uint64_t base = 2048;
    for (uint64_t i = 0; i < 10000; i++)
        dev->bad_sectors.insert(base + 2 * i);
    std::vector<uint8_t> buf(65536);
    for (uint32_t request : {65536u, 4096u, 512u, 65536u})
        for (uint64_t at = base * 512; at < (base + 20000) * 512; at += request) {
            std::fill(buf.begin(), buf.end(), 0xEE);
            disk->pread(disk, buf.data(), request, at);
            for (uint32_t s = 0; s < request; s += 512) {
                const bool is_bad = dev->bad_sectors.count((at + s) / 512) != 0;
                const uint8_t *p = buf.data() + s;
                if (is_bad ? std::any_of(p, p + 512, [](uint8_t b) { return b != 0; })
                           : memcmp(p, dev->bytes.data() + at + s, 512) != 0)
                    FAIL() << "sector " << (at + s) / 512 << " in requests of " << request;
            }
        }
    std::map<uint64_t, int> reads;
    for (const auto &[pos, count] : dev->read_log)
        for (uint64_t s = pos / 512; s * 512 < pos + count; s++)
            if (dev->bad_sectors.count(s) != 0)
                reads[s]++;
    EXPECT_EQ(10000u, reads.size());
    int most = 0;
    for (const auto &[s, n] : reads)
        most = std::max(most, n);
    EXPECT_LE(most, 2);
    disk->clean(disk);
}

} // namespace
