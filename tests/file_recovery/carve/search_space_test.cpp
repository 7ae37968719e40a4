#include "carve_test_util.h"

#include "file_recovery/carve/search_space.h"
#include "support/log_capture.h"
#include "support/mem_disk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using carvetest::blocks;
using carvetest::range_at;
using carvetest::ranges;
using carvetest::Range;
using carvetest::SpaceList;

namespace {

format_stat_t g_stat_a{0, 0, nullptr};

TEST(SearchSpace, RemoveCases)
{
    struct Case {
        std::vector<Range> before;
        uint64_t start, end;
        std::vector<Range> after;
    } cases[] = {
        {{{0, 999}}, 100, 199, {{0, 99}, {200, 999}}},
        {{{0, 999}}, 0, 999, {}},
        {{{0, 999}}, 200, 100, {{0, 999}}},                                   // start > end: nothing
        {{{0, 99}, {200, 299}, {400, 499}}, 50, 449, {{0, 49}, {450, 499}}}, // across three ranges
        {{{0, 99, &g_stat_a}, {200, 299, &g_stat_a}}, 150, 249, {{0, 99, &g_stat_a}, {250, 299}}}, // start moved: mark gone
        {{{0, 99}, {200, 299}}, 100, 199, {{0, 99}, {200, 299}}},            // only the gap
        {{{0, 99}}, 99, 1000, {{0, 98}}},
    };
    for (auto &c : cases) {
        SpaceList s(c.before);
        search_space_remove(&s.head, c.start, c.end);
        EXPECT_EQ(c.after, ranges(&s.head)) << "remove " << c.start << "-" << c.end;
    }
}

TEST(SearchSpace, InsertCases)
{
    struct Case {
        std::vector<Range> before;
        uint64_t start, end;
        std::vector<Range> after;
    } cases[] = {
        // Only one neighbour merges: the gap closes with two touching ranges.
        {{{0, 999}, {1512, 4095}}, 1000, 1511, {{0, 1511}, {1512, 4095}}},
        {{{2000, 2999}}, 1000, 1999, {{1000, 2999}}},
        {{{2000, 2999, &g_stat_a}}, 1000, 1999, {{1000, 1999}, {2000, 2999, &g_stat_a}}}, // marked: no merge
        {{{0, 99}, {5000, 5999}}, 1000, 1999, {{0, 99}, {1000, 1999}, {5000, 5999}}},
        {{{0, 99}}, 1000, 1999, {{0, 99}, {1000, 1999}}},
        {{}, 10, 20, {{10, 20}}},
        {{{0, 99}}, 500, 500, {{0, 99}}}, // start >= end: nothing
    };
    for (auto &c : cases) {
        SpaceList s(c.before);
        search_space_insert(&s.head, c.start, c.end);
        EXPECT_EQ(c.after, ranges(&s.head)) << "insert " << c.start << "-" << c.end;
    }
}

TEST(SearchSpace, TakeBlockMovesThePosition)
{
    {
        // A 512-byte block at the start of a 512-byte range frees it.
        SpaceList s({{0, 511}, {1024, 2047}});
        alloc_data_t *cur = range_at(&s.head, 0);
        uint64_t off = 0;
        file_block_remove_from_sp(&s.head, &cur, &off, 512);
        EXPECT_EQ((std::vector<Range>{{1024, 2047}}), ranges(&s.head));
        EXPECT_EQ(range_at(&s.head, 0), cur);
        EXPECT_EQ(1024u, off);
    }
    {
        // At the end: the next range (here the list head: exhausted).
        SpaceList s({{0, 1023}});
        alloc_data_t *cur = range_at(&s.head, 0);
        uint64_t off = 512;
        file_block_remove_from_sp(&s.head, &cur, &off, 512);
        EXPECT_EQ((std::vector<Range>{{0, 511}}), ranges(&s.head));
        EXPECT_EQ(search_space_end(&s.head), cur);
    }
    {
        // In the middle of a range other than the current one: split, found from the head.
        SpaceList s({{0, 4095, &g_stat_a}, {8192, 9215}});
        alloc_data_t *cur = range_at(&s.head, 1);
        uint64_t off = 1024;
        file_block_remove_from_sp(&s.head, &cur, &off, 512);
        EXPECT_EQ((std::vector<Range>{{0, 1023, &g_stat_a}, {1536, 4095}, {8192, 9215}}), ranges(&s.head));
        EXPECT_EQ(range_at(&s.head, 1), cur);
        EXPECT_EQ(1536u, off);
    }
    {
        // A block in no range: logged, nothing changes.
        SpaceList s({{0, 1023}});
        alloc_data_t *cur = range_at(&s.head, 0);
        uint64_t off = 4096;
        file_block_remove_from_sp(&s.head, &cur, &off, 512);
        EXPECT_EQ((std::vector<Range>{{0, 1023}}), ranges(&s.head));
        EXPECT_EQ(4096u, off);
    }
}

TEST(SearchSpace, FileBlocksJoinAndGoBack)
{
    SpaceList s({{0, 8191}});
    carved_file_t *file = carvetest::new_record(512);
    file->stat = &g_stat_a;
    alloc_data_t *cur = range_at(&s.head, 0);
    uint64_t off = 1024;
    for (int i = 0; i < 3; i++)
        file_block_add(file, &s.head, &cur, &off, 512, 1);
    EXPECT_EQ((std::vector<std::pair<uint64_t, uint64_t>>{{1024, 2559}}), blocks(file)); // one element
    EXPECT_EQ((std::vector<Range>{{0, 1023}, {2560, 8191}}), ranges(&s.head));
    file_block_add(file, &s.head, &cur, &off, 512, 0); // skipped block: new element
    EXPECT_EQ(2u, blocks(file).size());

    // A rejected file: its first element comes back marked with its format; the next
    // one joins the range that ends right before it.
    file_blocks_release(file, &s.head);
    EXPECT_TRUE(blocks(file).empty());
    EXPECT_EQ((std::vector<Range>{{0, 1023}, {1024, 3071, &g_stat_a}, {3072, 8191}}), ranges(&s.head));
    free(file);
}

TEST(SearchSpace, TrimToSize)
{
    struct Case {
        std::vector<std::pair<uint64_t, uint64_t>> file_blocks;
        uint64_t size;
        int result;
        std::vector<std::pair<uint64_t, uint64_t>> kept;
        std::vector<Range> space;
    } cases[] = {
        {{{0, 8191}}, 5000, 0, {{0, 5119}}, {{5120, 8191}}},
        {{{0, 4095}, {8192, 12287}}, 4096, 1, {{0, 4095}}, {{8192, 12287}}},
        {{{0, 4095}, {8192, 12287}}, 5000, 0, {{0, 4095}, {8192, 9215}}, {{9216, 12287}}},
        {{{0, 4095}}, 4096, 0, {{0, 4095}}, {}},
    };
    for (auto &c : cases) {
        SpaceList s;
        carved_file_t *file = carvetest::new_record(512);
        for (auto &b : c.file_blocks) {
            auto *fb = static_cast<file_block_t *>(zalloc_or_die(sizeof(file_block_t)));
            fb->start = b.first;
            fb->end = b.second;
            fb->data = 1;
            list_append(&fb->link, &file->location.link);
        }
        file->size = c.size;
        EXPECT_EQ(c.result, file_blocks_trim_to_size(file, &s.head, 512)) << "size " << c.size;
        EXPECT_EQ(c.kept, blocks(file)) << "size " << c.size;
        EXPECT_EQ(c.space, ranges(&s.head)) << "size " << c.size;
        file_blocks_free(file);
        free(file);
    }
}

TEST(SearchSpace, AlignCases)
{
    struct Case {
        std::vector<Range> before;
        uint32_t bs;
        uint64_t offset;
        std::vector<Range> after;
    } cases[] = {
        {{{1000, 5000}}, 512, 0, {{1024, 5119}}},
        {{{0, 999}, {1000, 5000}}, 512, 0, {{0, 5119}}},           // touching: merges into the predecessor
        {{{0, 1000}, {3000, 5000}}, 512, 0, {{0, 511}, {3072, 5119}}},
        {{{100, 300}, {3000, 5000}}, 512, 0, {{3072, 5119}}},       // no whole block: gone
        {{{0, 9999, &g_stat_a}}, 4096, 32256, {{3584, 11775}}},     // offset 32256 mod 4096 = 3584
        {{{4096, 8191, &g_stat_a}}, 4096, 0, {{4096, 8191, &g_stat_a}}}, // already aligned: mark stays
    };
    for (auto &c : cases) {
        SpaceList s(c.before);
        search_space_align(c.bs, &s.head, c.offset);
        EXPECT_EQ(c.after, ranges(&s.head)) << "bs " << c.bs << " offset " << c.offset;
    }
}

TEST(SearchSpace, InitClampsToTheDisk)
{
    struct Case {
        uint64_t disk_size, real_size, part_offset, part_size;
        std::vector<Range> after;
    } cases[] = {
        {1 << 20, 1 << 20, 32256, 65536, {{32256, 32256 + 65535}}},
        {100000, 100000, 32256, 1 << 20, {{32256, 99999}}},
        {1 << 20, 50000, 32256, 1 << 20, {{32256, 49999}}},
        {1 << 20, 1 << 20, 2 << 20, 4096, {}}, // starts past the disk's end
        {1 << 20, 1 << 20, 4096, 0, {}},       // empty partition
    };
    for (auto &c : cases) {
        disk_dev_t disk{};
        disk.disk_size = c.disk_size;
        disk.real_size = c.real_size;
        part_rec_t part{};
        part.part_offset = c.part_offset;
        part.part_size = c.part_size;
        SpaceList s;
        search_space_init(&s.head, &disk, &part);
        EXPECT_EQ(c.after, ranges(&s.head)) << c.part_offset << "+" << c.part_size;
    }
}

TEST(SearchSpace, ResumePoint)
{
    SpaceList s({{1000, 1999}, {5000, 5999}});
    disk_dev_t *disk = testsupport::mem_disk_new(std::vector<uint8_t>(8192));
    scan_params.disk = disk;
    scan_params.command_cursor = nullptr;
    alloc_data_t *cur;

    scan_params.offset = 5500;
    cur = range_at(&s.head, 0);
    EXPECT_EQ(5500u, search_space_resume_point(&scan_params, &cur, &s.head));
    EXPECT_EQ(range_at(&s.head, 1), cur);

    // In no range: the first range, but the offset as given.
    scan_params.offset = 3000;
    EXPECT_EQ(3000u, search_space_resume_point(&scan_params, &cur, &s.head));
    EXPECT_EQ(range_at(&s.head, 0), cur);

    scan_params.offset = SCAN_OFFSET_UNSET;
    char command[] = ",,10,rest";
    scan_params.command_cursor = command;
    EXPECT_EQ(5120u, search_space_resume_point(&scan_params, &cur, &s.head));
    EXPECT_EQ(range_at(&s.head, 1), cur);
    EXPECT_STREQ(",rest", scan_params.command_cursor);

    scan_params.command_cursor = nullptr;
    cur = range_at(&s.head, 0);
    EXPECT_EQ(1000u, search_space_resume_point(&scan_params, &cur, &s.head));
    scan_params.offset = 0;
    scan_params.disk = nullptr;
    disk->clean(disk);
}

TEST(SearchSpace, TrimKeepsTenThousandRangesBehind)
{
    SpaceList s;
    std::vector<Range> r;
    for (uint64_t i = 0; i < 12000; i++)
        r.push_back({i * 32, i * 32 + 15});
    carvetest::build(&s.head, r);
    alloc_data_t *cur = range_at(&s.head, 11000);
    search_space_trim(&s.head, cur);
    std::vector<Range> after = ranges(&s.head);
    ASSERT_EQ(12000u - 1000u, after.size());
    EXPECT_EQ(1000u * 32, after.front().start);
    EXPECT_EQ(r.back(), after.back());
}

TEST(SearchSpace, StepBack)
{
    const uint64_t MiB = 1024 * 1024;
    SpaceList s({{0, MiB - 1}, {2 * MiB, 3 * MiB - 1}, {4 * MiB, 5 * MiB - 1}, {6 * MiB, 7 * MiB - 1},
                 {8 * MiB, 9 * MiB - 1}});
    alloc_data_t *cur = range_at(&s.head, 4);
    uint64_t off = 8 * MiB + 512;
    search_space_step_back(&s.head, &cur, &off, 0); // at most three ranges back
    EXPECT_EQ(range_at(&s.head, 1), cur);
    EXPECT_EQ(2 * MiB, off);
    cur = range_at(&s.head, 4);
    search_space_step_back(&s.head, &cur, &off, 5 * MiB); // not before the limit
    EXPECT_EQ(range_at(&s.head, 3), cur);
    EXPECT_EQ(6 * MiB, off);
}

TEST(SearchSpace, SummaryCountsRejectedStarts)
{
    format_desc_t desc{"jpg", "", 0, 0, 1, 1, nullptr};
    format_stat_t stats[2] = {{0, 0, &desc}, {0, 0, nullptr}};
    SpaceList s({{0, 1023, &stats[0]}, {4096, 4607}, {8192, 8703, &stats[0]}});
    format_stats_recount(stats, &s.head);
    EXPECT_EQ(2u, stats[0].rejected);
    testsupport::LogCapture log;
    search_space_summary(&s.head, range_at(&s.head, 1), 512, 0, 1);
    EXPECT_EQ("0-1: jpg\n* 8-8: (null)\n16-16: jpg\n"
              "4 sectors contains unknown data, 2 invalid files found and rejected.\n",
              log.text());
}

// The search space against a bitmap of a 1 MiB disk under random removes, give-backs
// (also of a whole carved file), block takes and alignments.
TEST(SearchSpace, RandomisedAgainstABitmapModel)
{
    const uint64_t SIZE = 1 << 20;
    std::mt19937_64 rng(20261214);
    std::vector<uint8_t> model(SIZE, 1);
    SpaceList s({{0, SIZE - 1}});
    auto rnd = [&](uint64_t lo, uint64_t hi) { return std::uniform_int_distribution<uint64_t>(lo, hi)(rng); };
    std::vector<uint8_t> seen(SIZE);
    auto check = [&](int step, const char *op) {
        std::vector<Range> r = ranges(&s.head);
        memset(seen.data(), 0, SIZE);
        for (size_t i = 0; i < r.size(); i++) {
            ASSERT_LE(r[i].start, r[i].end) << op << " at step " << step;
            ASSERT_LT(r[i].end, SIZE + 65536) << op << " at step " << step;
            if (i > 0) {
                ASSERT_LT(r[i - 1].end, r[i].start) << op << " at step " << step << ": not sorted and disjoint";
            }
            memset(seen.data() + r[i].start, 1, std::min(r[i].end + 1, SIZE) - r[i].start);
        }
        ASSERT_EQ(0, memcmp(seen.data(), model.data(), SIZE)) << op << " at step " << step;
    };
#define CHECK_SPACE(step, op)                                                                                 \
    do {                                                                                                       \
        check(step, op);                                                                                       \
        if (HasFatalFailure())                                                                                 \
            return;                                                                                            \
    } while (0)
    // A gap of the model (bytes not in the space) around a random spot, or none.
    auto gap_near = [&](uint64_t at, uint64_t *a, uint64_t *b) {
        while (at < SIZE && model[at])
            at++;
        if (at >= SIZE)
            return false;
        *a = at;
        *b = at;
        while (*b + 1 < SIZE && !model[*b + 1] && *b - *a < 4096)
            (*b)++;
        return true;
    };
    for (int step = 0; step < 3000; step++) {
        uint64_t op = rnd(0, 99);
        if (op < 40) {
            uint64_t a = rnd(0, SIZE - 1), len = rnd(1, 2000);
            uint64_t b = std::min(SIZE - 1, a + len - 1);
            search_space_remove(&s.head, a, b);
            memset(model.data() + a, 0, b + 1 - a);
            CHECK_SPACE(step, "remove");
        } else if (op < 70) {
            uint64_t a, b;
            if (!gap_near(rnd(0, SIZE - 1), &a, &b) || a == b)
                continue;
            a = rnd(a, b);
            b = rnd(a, b);
            std::vector<Range> before = ranges(&s.head);
            search_space_insert(&s.head, a, b);
            if (a < b)
                memset(model.data() + a, 1, b + 1 - a);
            CHECK_SPACE(step, "insert");
            // The result is exactly that of the walk from the head.
            size_t i = 0;
            while (i < before.size() && !(before[i].start == b + 1 && before[i].stat == nullptr) &&
                   before[i].end + 1 != a && !(b < before[i].start))
                i++;
            if (a < b) {
                if (i == before.size())
                    before.push_back({a, b});
                else if (before[i].start == b + 1 && before[i].stat == nullptr)
                    before[i].start = a;
                else if (before[i].end + 1 == a)
                    before[i].end = b;
                else
                    before.insert(before.begin() + static_cast<long>(i), Range{a, b});
            }
            ASSERT_EQ(before, ranges(&s.head)) << "insert at step " << step;
        } else if (op < 85) {
            // Take a few blocks into a file at a random place, then give them back.
            std::vector<Range> r = ranges(&s.head);
            if (r.empty())
                continue;
            size_t idx = rnd(0, r.size() - 1);
            const uint32_t bs = 512;
            if (r[idx].end - r[idx].start + 1 < bs || r[idx].end >= SIZE)
                continue;
            uint64_t off = r[idx].start + rnd(0, r[idx].end + 1 - bs - r[idx].start);
            alloc_data_t *cur = range_at(&s.head, rnd(0, 1) ? idx : 0); // sometimes the wrong range
            carved_file_t *file = carvetest::new_record(bs);
            file->stat = &g_stat_a;
            int n = static_cast<int>(rnd(1, 4));
            std::vector<std::pair<uint64_t, uint64_t>> taken;
            uint64_t limit = r[idx].end;
            for (int k = 0; k < n; k++) {
                if (off + bs - 1 > limit)
                    break;
                taken.emplace_back(off, off + bs - 1);
                file_block_add(file, &s.head, &cur, &off, bs, 1);
                std::fill(model.begin() + taken.back().first, model.begin() + taken.back().second + 1, 0);
                if (&cur->link == &s.head)
                    break;
                limit = cur->end;
            }
            CHECK_SPACE(step, "take");
            if (rnd(0, 1)) {
                file_blocks_release(file, &s.head);
                for (auto &t : taken)
                    std::fill(model.begin() + t.first, model.begin() + t.second + 1, 1);
                CHECK_SPACE(step, "release");
            } else {
                file_blocks_free(file);
            }
            free(file);
        } else if (op < 88) {
            uint32_t bs = 512u << rnd(0, 3);
            uint64_t o = rnd(0, SIZE);
            search_space_align(bs, &s.head, o);
            uint64_t phase = o % bs;
            // Expected: every maximal run (the last one's end first moved up to a
            // block end) keeps exactly the whole blocks inside it.
            uint64_t last = SIZE;
            while (last > 0 && !model[last - 1])
                last--;
            std::vector<uint8_t> expect(SIZE, 0);
            if (last > 0) {
                uint64_t tail_end = last - 1;
                tail_end += (phase + bs - (tail_end + 1) % bs) % bs;
                std::vector<uint8_t> m = model;
                std::fill(m.begin() + last, m.begin() + std::min(tail_end + 1, SIZE), 1);
                for (uint64_t x = 0; x < SIZE;) {
                    if (!m[x]) {
                        x++;
                        continue;
                    }
                    uint64_t y = x;
                    while (y < SIZE && m[y])
                        y++;
                    uint64_t run_end = y == SIZE ? std::max(tail_end + 1, SIZE) : y;
                    uint64_t first = x + (phase + bs - x % bs) % bs;
                    for (uint64_t blk = first; blk + bs <= run_end; blk += bs)
                        std::fill(expect.begin() + blk, expect.begin() + std::min(blk + bs, SIZE), 1);
                    x = y;
                }
            }
            model = expect;
            CHECK_SPACE(step, "align");
            for (const Range &r : ranges(&s.head)) {
                ASSERT_EQ(phase, r.start % bs);
                ASSERT_EQ(phase, (r.end + 1) % bs);
            }
            // The space past the disk's end that the alignment may add is not modelled.
            search_space_remove(&s.head, SIZE, UINT64_MAX - 1);
            CHECK_SPACE(step, "align tail");
        }
    }
}

// Block n on from a position, against search_space_next_block stepped n times, on spaces
// of thousands of ranges while they change (the counts kept of the ranges ahead must
// follow every change): a position moves on through the space as the loops do, blocks
// are taken and given back there and the space is marked there, and blocks are taken,
// given back and removed anywhere and asked from anywhere; another space is asked
// between; each round a new space in the same list, at another block size, and aligned
// again at the end.
TEST(SearchSpace, BlockAheadAgreesWithSteppingWhileTheSpaceChanges)
{
    std::mt19937_64 rng(20261216);
    auto rnd = [&](uint64_t lo, uint64_t hi) { return std::uniform_int_distribution<uint64_t>(lo, hi)(rng); };
    SpaceList other({{0, 65535}, {131072, 196607}});
    for (int round = 0; round < 4; round++) {
        SCOPED_TRACE(round);
        const uint32_t bs = round % 2 == 0 ? 512 : 4096;
        // Ranges of one to four blocks with gaps of one to three.
        std::vector<Range> r;
        for (uint64_t at = rnd(0, 3) * bs; r.size() < 3000; at += rnd(1, 3) * bs) {
            const uint64_t len = rnd(1, 4) * bs;
            r.push_back({at, at + len - 1});
            at += len;
        }
        SpaceList s(r);
        // A range other than the position's, and a block in it.
        auto elsewhere = [&](const alloc_data_t *cur, uint64_t *block) -> alloc_data_t * {
            alloc_data_t *x = range_at(&s.head, rnd(0, ranges(&s.head).size() - 1));
            *block = x->start + rnd(0, (x->end - x->start) / bs) * bs;
            return x != cur ? x : nullptr;
        };
        auto ask = [&](const alloc_data_t *range, uint64_t offset, uint64_t n) {
            alloc_data_t *expect_range = const_cast<alloc_data_t *>(range);
            uint64_t expect_offset = offset;
            for (uint64_t k = 0; k < n && &expect_range->link != &s.head; k++)
                search_space_next_block(&s.head, &expect_range, &expect_offset, bs);
            const bool expect = &expect_range->link != &s.head;
            const alloc_data_t *got_range = range;
            uint64_t got_offset = offset;
            ASSERT_EQ(expect, search_space_block_ahead(&s.head, &got_range, &got_offset, n, bs)) << "n " << n;
            ASSERT_EQ(expect ? expect_range : range, got_range) << "n " << n;
            ASSERT_EQ(expect ? expect_offset : offset, got_offset) << "n " << n;
        };
        alloc_data_t *cur = search_space_first(&s.head);
        uint64_t off = cur->start;
        carved_file_t *file = carvetest::new_record(bs);
        file->stat = &g_stat_a;
        for (int step = 0; step < 1500 && &cur->link != &s.head; step++) {
            SCOPED_TRACE(step);
            const uint64_t op = rnd(0, 99);
            uint64_t block = 0;
            if (op < 45) {
                // Near, far or past the end of the space.
                ask(cur, off, op < 15 ? rnd(0, 40) : rnd(0, 9000));
                if (HasFatalFailure())
                    return;
            } else if (op < 60) {
                // A file takes a few blocks where the position stands; the one before
                // ends, and sometimes gives its blocks back behind it.
                if (rnd(0, 1))
                    file_blocks_release(file, &s.head);
                else
                    file_blocks_free(file);
                for (uint64_t k = rnd(1, 3); k > 0 && &cur->link != &s.head; k--)
                    file_block_add(file, &s.head, &cur, &off, bs, 1);
            } else if (op < 66) {
                cur = search_space_mark(cur, off, &g_stat_a);
            } else if (op < 80) {
                for (uint64_t k = rnd(1, 60); k > 0 && &cur->link != &s.head; k--)
                    search_space_next_block(&s.head, &cur, &off, bs);
            } else if (alloc_data_t *x = elsewhere(cur, &block); x == nullptr) {
                continue;
            } else if (op < 87) {
                // A block of the gap after a range (none of the file's): next to either
                // neighbour or to none.
                list_head_t *next = x->link.next;
                const uint64_t gap_end =
                    next != &s.head ? list_entry(next, alloc_data_t, link)->start : x->end + 4 * bs;
                if (gap_end > x->end + 1) {
                    const uint64_t at = x->end + 1 + rnd(0, (gap_end - x->end - 1) / bs - 1) * bs;
                    bool owned = false;
                    for (const auto &[first, last] : blocks(file))
                        owned = owned || (first <= at && at <= last);
                    if (!owned)
                        search_space_insert(&s.head, at, at + bs - 1);
                }
            } else if (op < 94) {
                search_space_remove(&s.head, block, block + bs - 1);
            } else if (op < 96) {
                carved_file_t *piece = carvetest::new_record(bs);
                piece->stat = &g_stat_a;
                file_block_add(piece, &s.head, &x, &block, bs, 1);
                if (rnd(0, 1))
                    file_blocks_release(piece, &s.head);
                else
                    file_blocks_free(piece);
                free(piece);
            } else if (op < 98) {
                // From behind the position or ahead of it, as the fragment search asks.
                ask(x, block, rnd(0, 9000));
                if (HasFatalFailure())
                    return;
            } else {
                const alloc_data_t *o = search_space_first(&other.head);
                uint64_t at = o->start;
                search_space_block_ahead(&other.head, &o, &at, rnd(0, 300), bs);
            }
        }
        file_blocks_release(file, &s.head);
        free(file);
        search_space_align(bs, &s.head, bs / 2);
        for (int k = 0; k < 20 && !list_is_empty(&s.head); k++) {
            alloc_data_t *x = range_at(&s.head, rnd(0, ranges(&s.head).size() - 1));
            ask(x, x->start, rnd(0, 9000));
            if (HasFatalFailure())
                return;
        }
    }
}

} // namespace
