#include "pass_test_util.h"

#include "carve_test_util.h"
#include "file_recovery/carve/blocksize_detect.h"

#include <gtest/gtest.h>

using namespace passtest;

namespace {

// The starts of the search space's ranges the detection marked.
std::vector<uint64_t> marked_starts()
{
    std::vector<uint64_t> marks;
    list_for_each(pos, &list_search_space) {
        const alloc_data_t *r = list_entry(pos, alloc_data_t, link);
        if (r->stat != nullptr)
            marks.push_back(r->start);
    }
    return marks;
}

} // namespace

TEST(BlockSizeGuess, LargestCommonPowerOfTwo)
{
    static format_stat_t mark{0, 0, nullptr};
    auto marked = [](std::vector<uint64_t> starts, uint64_t space_end) {
        // Ranges from the first start to space_end, split at every start and marked.
        std::vector<carvetest::Range> r;
        for (size_t i = 0; i < starts.size(); i++)
            r.push_back({starts[i], i + 1 < starts.size() ? starts[i + 1] - 1 : space_end, &mark});
        return r;
    };
    std::vector<uint64_t> step4096;
    for (uint64_t j = 0; j < 10; j++)
        step4096.push_back(32256 + 4096 * j);
    struct {
        const char *what;
        std::vector<carvetest::Range> ranges;
        uint32_t sector_size;
        uint32_t blocksize;
        uint64_t offset;
    } cases[] = {
        {"4 KiB steps after 63 sectors", marked(step4096, 1 << 20), 512, 4096, 3584},
        {"odd sector steps", marked({1536, 4096, 6656, 10240}, 1 << 20), 512, 512, 0},
        {"one odd step among 64 KiB steps", marked({65536, 131072, 196608 + 512}, 1 << 20), 512, 512, 0},
        {"64 KiB steps", marked({65536 * 3, 65536 * 5, 65536 * 6}, 1 << 20), 512, 65536, 0},
        {"no header: the first range decides", {{70000, 1 << 20}, {2 << 20, 3 << 20}}, 512, 65536, 70000 % 65536},
        {"never below the sector size", marked({4096, 4608}, 1 << 20), 4096, 4096, 0},
        {"nothing to search", {}, 512, 512, 0},
    };
    for (auto &c : cases) {
        carvetest::SpaceList list(c.ranges);
        uint64_t offset = 12345;
        EXPECT_EQ(c.blocksize, blocksize_guess(&list.head, c.sector_size, &offset)) << c.what;
        EXPECT_EQ(c.offset, offset) << c.what;
    }
}

TEST(BlockSizeScan, MarksTheFirstTenStartsAndReadsLittle)
{
    const uint64_t size = 1ull << 30;
    PassSetup s(sparse_disk_new(size));
    s.add("tst", "TST!");
    std::vector<uint64_t> starts;
    for (uint64_t j = 0; j < 12; j++) {
        starts.push_back(32256 + 4096 * j);
        sparse_of(s.disk)->stamps[starts.back()] = "TST!";
    }
    s.prepare(512, {{0, size - 1}});
    EXPECT_EQ(0, blocksize_scan(&scan_params, &scan_options, &list_search_space));
    EXPECT_EQ(10u, scan_params.file_count);
    EXPECT_GT(state().detections, 0u);
    EXPECT_EQ(std::vector<uint64_t>(starts.begin(), starts.begin() + 10), marked_starts());
    // The search space is only split, never shortened.
    EXPECT_EQ(0u, search_space_first(&list_search_space)->start);
    EXPECT_EQ(size - 1, list_entry(list_search_space.prev, alloc_data_t, link)->end);
    uint64_t read = 0;
    for (auto &r : sparse_of(s.disk)->log)
        read += r.second;
    EXPECT_LE(read, 1u << 20);
    uint64_t offset = 0;
    EXPECT_EQ(4096u, blocksize_guess(&list_search_space, 512, &offset));
    EXPECT_EQ(3584u, offset);
}

TEST(BlockSizeScan, FileInProgressKeepsItsGuardAndEnds)
{
    // A format that looks for no header in its first 8 KiB; its file ends at "STOP".
    PassSetup s(sparse_disk_new(1 << 20));
    s.add("grd", "GRD!", 0, 8192);
    s.add("tst", "TST!");
    SparseDisk *d = sparse_of(s.disk);
    d->stamps[4096] = "GRD!";
    d->stamps[4096 + 4096] = "TST!";          // inside the guard: not a start
    d->stamps[4096 + 8192 + 512] = "TST!";     // past it: a start
    d->stamps[4096 + 8192 + 512 + 1024] = "STOP";
    d->stamps[65536] = "TST!";
    s.prepare(512, {{0, (1 << 20) - 1}});
    blocksize_scan(&scan_params, &scan_options, &list_search_space);
    EXPECT_EQ((std::vector<uint64_t>{4096, 4096 + 8192 + 512, 65536}), marked_starts());
    EXPECT_EQ(3u, scan_params.file_count);
    // The blocks the files were followed through: the "tst" file ended at "STOP".
    size_t tst_calls = 0;
    for (auto &c : state().calls)
        tst_calls += c.extension == "tst" && c.current == "STOP";
    EXPECT_EQ(1u, tst_calls);
}

TEST(BlockSizeScan, NoStartInsideWhatAFilesWalkHolds)
{
    // A file whose walk places its next record 1536 bytes in: the headers at sectors
    // inside that are its own content, as is the one on the record that its walk takes;
    // the header a sector past that record, which the walk doesn't take, is a start.
    PassSetup s(sparse_disk_new(1 << 20));
    s.add("tst", "TST!");
    SparseDisk *d = sparse_of(s.disk);
    d->stamps[4096] = std::string("TST!\0\0\0\0HOLD\0\x06\0\0", 16);
    d->stamps[4096 + 512] = "TST!";
    d->stamps[4096 + 1024] = "TST!";
    d->stamps[4096 + 1536] = "TST!MINE";
    d->stamps[4096 + 2048] = "TST!";
    s.prepare(512, {{0, (1 << 20) - 1}});
    blocksize_scan(&scan_params, &scan_options, &list_search_space);
    EXPECT_EQ((std::vector<uint64_t>{4096, 4096 + 2048}), marked_starts());
    EXPECT_EQ(2u, scan_params.file_count);
}
