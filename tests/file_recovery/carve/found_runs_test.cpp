// A found file's runs: what the found copy keeps of the blocks its carve took, and the
// reads and lengths that go by them.
#include "pass_test_util.h"

#include "file_recovery/carve/carving_pass.h"
#include "file_recovery/carve/found_runs.h"
#include "support/mem_disk.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

struct Block {
    uint64_t start, end;
    uint32_t data = 1;
};

// A record of the carve with the given blocks (freed with it).
struct Carved {
    carved_file_t f{};
    explicit Carved(uint64_t start, uint64_t size, uint64_t expected, const std::vector<Block> &blocks)
    {
        carved_file_reset(&f);
        snprintf(f.name, sizeof(f.name), "%s", "0000008.bin");
        f.location.start = start;
        f.size = size;
        f.expected_size = expected;
        for (const Block &b : blocks) {
            auto *fb = static_cast<file_block_t *>(calloc(1, sizeof(file_block_t)));
            fb->start = b.start;
            fb->end = b.end;
            fb->data = b.data;
            list_append(&fb->link, &f.location.link);
        }
    }
    ~Carved() { file_blocks_free(&f); }
};

std::vector<std::pair<uint64_t, uint64_t>> runs_of(const carved_file_t *f)
{
    std::vector<std::pair<uint64_t, uint64_t>> out;
    const found_run_t *r = found_file_runs(f);
    for (uint32_t i = 0; i < f->later_runs; i++)
        out.emplace_back(r[i].at, r[i].start);
    return out;
}

// The found file's bytes [at, at + count) gathered from a disk's bytes through its runs
// as the test sees them, byte by byte.
std::vector<uint8_t> gathered(const carved_file_t *f, const std::vector<uint8_t> &disk, uint64_t at, uint64_t count)
{
    std::vector<uint8_t> out;
    for (uint64_t i = at; i < at + count; i++) {
        uint64_t place = f->location.start + i;
        for (const auto &[run_at, start] : runs_of(f))
            if (run_at <= i)
                place = start + (i - run_at);
        out.push_back(place < disk.size() ? disk[place] : 0);
    }
    return out;
}

struct FoundRuns : ::testing::Test {
    void TearDown() override { found_list_free(); }
};

// The data blocks in file order become runs as far as the bytes an export writes: a
// file of one run keeps none (and its copy is as long as before: up to its name's end).
TEST_F(FoundRuns, DataBlocksBecomeRunsUpToTheBytesTheExportWrites)
{
    struct Case {
        const char *what;
        uint64_t start, size, expected;
        std::vector<Block> blocks;
        std::vector<std::pair<uint64_t, uint64_t>> runs; // at, start
    } cases[] = {
        {"no blocks", 4096, 8192, 0, {}, {}},
        {"one block", 4096, 8192, 0, {{4096, 12287}}, {}},
        {"blocks that follow each other", 4096, 8192, 0, {{4096, 8191}, {8192, 12287}}, {}},
        {"a gap", 4096, 12288, 0, {{4096, 8191}, {12288, 20479}}, {{4096, 12288}}},
        {"two gaps", 0, 12288, 0, {{0, 4095}, {8192, 12287}, {20480, 24575}}, {{4096, 8192}, {8192, 20480}}},
        {"a block skipped over", 0, 8192, 0, {{0, 4095}, {4096, 8191, 0}, {8192, 12287}}, {{4096, 8192}}},
        {"cut at the size: a block given back", 0, 4096, 0, {{0, 4095}, {8192, 12287}}, {}},
        {"cut at an expected size below it", 0, 12288, 4000, {{0, 4095}, {8192, 16383}}, {}},
        {"cut inside the second run", 0, 12288, 4097, {{0, 4095}, {8192, 16383}}, {{4096, 8192}}},
        {"an expected size past the blocks", 0, 8192, 1 << 20, {{0, 4095}, {8192, 12287}}, {{4096, 8192}}},
        {"blocks not from its first byte", 512, 8192, 0, {{4096, 8191}, {12288, 16383}}, {}},
        {"size 0", 0, 0, 0, {{0, 4095}, {8192, 12287}}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Carved carved(c.start, c.size, c.expected, c.blocks);
        const carved_file_t *found = found_file_append(&carved.f);
        EXPECT_EQ(c.runs, runs_of(found));
        EXPECT_TRUE(list_is_empty(&found->location.link));
        const size_t named = offsetof(carved_file_t, name) + strlen(found->name) + 1;
        EXPECT_EQ(c.runs.empty() ? named : found_runs_offset(found) + 16 * c.runs.size(),
                  carved_file_copy_size(found));
        // A copy carries them (the address sanitizer watches both heap blocks).
        auto *copy = static_cast<carved_file_t *>(malloc(carved_file_copy_size(found)));
        carved_file_copy(copy, found);
        EXPECT_EQ(c.runs, runs_of(copy));
        free(copy);
    }
}

// The scan road: a file followed over gaps of the search space (the clusters live files
// use) keeps a run for each stretch it was carved from, as far as its end; a file in
// one stretch keeps none.
TEST_F(FoundRuns, TheScanKeepsTheStretchesItFollowed)
{
    using namespace passtest;
    PassSetup s(sparse_disk_new(256 * 1024));
    s.add("aaa", "AAA!");
    s.add("bbb", "BBB!");
    SparseDisk *d = sparse_of(s.disk);
    d->stamps[0] = "AAA!";
    d->stamps[16384] = "BLK2";
    d->stamps[32768] = "BLK3";
    d->stamps[45056] = "STOP"; // aaa's last block
    d->stamps[53248] = "BBB!";
    // Free: [0, 8K) [16K, 20K) [32K, 48K) [52K, 64K): aaa in three stretches, bbb in one.
    s.prepare(4096, {{0, 8191}, {16384, 20479}, {32768, 49151}, {53248, 65535}});
    scan_sectors(&scan_params, &scan_options);
    ASSERT_EQ((std::vector<Found>{{0, 7 * 4096, "0000000.aaa", "aaa"}, {53248, 12288, "0000104.bbb", "bbb"}}),
              found_files());
    const carved_file_t *aaa = found_file_at(found_file_list.next);
    const carved_file_t *bbb = found_file_at(found_file_list.next->next);
    EXPECT_EQ((std::vector<std::pair<uint64_t, uint64_t>>{{8192, 16384}, {12288, 32768}}), runs_of(aaa));
    EXPECT_EQ(0u, bbb->later_runs);
    uint64_t span = 0;
    EXPECT_EQ(45056u, found_file_place(aaa, 7 * 4096 - 4096, &span));
    EXPECT_EQ(UINT64_MAX, span);
}

// Reads go by the runs, one read for each run's part, whatever the pieces asked for;
// the bytes past the carved runs follow the last one, as far as the end given.
TEST_F(FoundRuns, ReadsAndLengthsGoByTheRuns)
{
    std::vector<uint8_t> bytes(64 * 1024);
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    disk_dev_t *disk = testsupport::mem_disk_new(bytes);
    // Runs: [1024, 3072) [8192, 10240) [20480, 24576), then on from 24576.
    Carved carved(1024, 8192, 0, {{1024, 3071}, {8192, 10239}, {20480, 24575}});
    const carved_file_t *f = found_file_append(&carved.f);
    ASSERT_EQ(2u, f->later_runs);
    struct Piece {
        uint64_t at, count;
        uint64_t reads;
    } pieces[] = {
        {0, 2048, 1}, {0, 2049, 2}, {2047, 2, 2}, {100, 6000, 3}, {4096, 4096, 1}, {4096, 10000, 1}, {0, 12000, 3},
    };
    for (const Piece &p : pieces) {
        SCOPED_TRACE(std::to_string(p.at) + "+" + std::to_string(p.count));
        std::vector<uint8_t> got(p.count, 0xEE);
        const uint64_t before = testsupport::mem_disk_read_count(disk);
        EXPECT_EQ(p.count, found_file_read(disk, f, got.data(), uint32_t(p.count), p.at));
        EXPECT_EQ(p.reads, testsupport::mem_disk_read_count(disk) - before);
        EXPECT_EQ(gathered(f, bytes, p.at, p.count), got);
    }
    // Lengths: the runs' bytes, then past the last run as far as the end.
    EXPECT_EQ(3000u, found_file_within(f, 3000, 24576));
    EXPECT_EQ(8192u, found_file_within(f, 8192, 24576));
    EXPECT_EQ(4096u, found_file_within(f, 8192, 20480)); // the last run starts at the end
    EXPECT_EQ(4096u, found_file_within(f, 8192, 20000));
    EXPECT_EQ(6000u, found_file_within(f, 8192, 22384));
    EXPECT_EQ(8192u + 1000, found_file_within(f, 1 << 20, 24576 + 1000));
    disk->clean(disk);
}

// A hostile layout: one block per gap over a large free space. Each gap costs its run 16
// bytes, no more, and every byte is still found where it lies.
TEST_F(FoundRuns, AFileOfOneBlockPerGapCostsSixteenBytesAGap)
{
    const uint32_t n = 100000;
    std::vector<Block> blocks;
    for (uint32_t i = 0; i < n; i++)
        blocks.push_back({uint64_t(i) * 1024, uint64_t(i) * 1024 + 511});
    Carved carved(0, uint64_t(n) * 512, 0, blocks);
    const carved_file_t *f = found_file_append(&carved.f);
    ASSERT_EQ(n - 1, f->later_runs);
    EXPECT_EQ(found_runs_offset(f) + 16ull * (n - 1), carved_file_copy_size(f));
    for (uint64_t at : {uint64_t(0), uint64_t(511), uint64_t(512), uint64_t(77777) * 512 + 5, uint64_t(n) * 512 - 1}) {
        uint64_t span = 0;
        EXPECT_EQ(at / 512 * 1024 + at % 512, found_file_place(f, at, &span)) << at;
        EXPECT_EQ(at / 512 == n - 1 ? UINT64_MAX : 512 - at % 512, span) << at;
    }
}

} // namespace
