// A walk's hold counts only where the walk takes its next record in the blocks the file
// will take there: the look-ahead reads them through the search space (from the loop's
// window when it holds them) and asks the walk's record check, once for each record, in
// the sector loop, the block-size detection and the fragment search. The walk here is
// the marker format's: "HOLD" at bytes 8 to 11 of a block places its next record as many
// bytes on as bytes 12 to 15 say, and it takes a record whose bytes 4 to 7 are "MINE".
#include "pass_test_util.h"

#include "carve_test_util.h"
#include "file_recovery/carve/blocksize_detect.h"
#include "file_recovery/carve/fragment_search.h"
#include "multi_test_util.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

using namespace passtest;

namespace {

const uint32_t bs = 4096;

// A walked file's first block: its walk's next record lies next bytes on.
std::string walked_head(uint32_t next)
{
    std::string b("TST!\0\0\0\0HOLD", 12);
    b.append(reinterpret_cast<const char *>(&next), 4);
    return b;
}

struct start_t {
    uint64_t at;
    std::string extension;
    bool operator==(const start_t &o) const { return at == o.at && extension == o.extension; }
};

std::ostream &operator<<(std::ostream &os, const start_t &s)
{
    return os << s.extension << "@" << s.at;
}

struct layout_t {
    const char *what;
    std::map<uint64_t, std::string> stamps;
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    std::vector<start_t> found;
};

// The walked file at 0 holds to its record at file offset 12288; pictures ("JPG!") lie
// in the blocks before it.
const std::vector<layout_t> &layouts()
{
    static const std::vector<layout_t> l = {
        {"the record where the walk expects it: the pictures are the file's",
         {{0, walked_head(3 * bs)}, {bs, "JPG!"}, {2 * bs, "JPG!"}, {3 * bs, "xxxxMINE"}},
         {{0, (1 << 20) - 1}},
         {{0, "tst"}}},
        {"pieces: something else where the record should be",
         {{0, walked_head(3 * bs)}, {bs, "JPG!"}, {2 * bs, "JPG!"}, {3 * bs, "xxxxNOPE"}},
         {{0, (1 << 20) - 1}},
         {{0, "tst"}, {bs, "jpg"}, {2 * bs, "jpg"}}},
        {"cut: the search space ends before the record",
         {{0, walked_head(3 * bs)}, {bs, "JPG!"}, {2 * bs, "JPG!"}},
         {{0, 3 * bs - 1}},
         {{0, "tst"}, {bs, "jpg"}, {2 * bs, "jpg"}}},
        {"the record in the space's last block",
         {{0, walked_head(3 * bs)}, {bs, "JPG!"}, {2 * bs, "JPG!"}, {3 * bs, "xxxxMINE"}},
         {{0, 4 * bs - 1}},
         {{0, "tst"}}},
        {"used clusters between: the record in the block the file takes there",
         {{0, walked_head(3 * bs)}, {bs, "JPG!"}, {4 * bs, "JPG!"}, {3 * bs, "xxxxNOPE"}, {5 * bs, "xxxxMINE"}},
         {{0, 2 * bs - 1}, {4 * bs, (1 << 20) - 1}},
         {{0, "tst"}}},
        {"used clusters between: the record only where the disk had it",
         {{0, walked_head(3 * bs)}, {bs, "JPG!"}, {4 * bs, "JPG!"}, {3 * bs, "xxxxMINE"}, {5 * bs, "xxxxNOPE"}},
         {{0, 2 * bs - 1}, {4 * bs, (1 << 20) - 1}},
         {{0, "tst"}, {bs, "jpg"}, {4 * bs, "jpg"}}},
    };
    return l;
}

void add_formats(PassSetup &s)
{
    s.add("tst", "TST!");
    s.add("jpg", "JPG!")->follow = false;
}

TEST(HoldLookAhead, AHoldCountsOnlyWhereTheWalkTakesItsRecord)
{
    for (const layout_t &l : layouts()) {
        SCOPED_TRACE(l.what);
        PassSetup s(sparse_disk_new(1 << 20));
        sparse_of(s.disk)->stamps = l.stamps;
        add_formats(s);
        s.prepare(bs, l.ranges);
        scan_sectors(&scan_params, &scan_options);
        std::vector<start_t> found;
        for (const Found &f : found_files())
            found.push_back({f.start, f.extension});
        EXPECT_EQ(l.found, found);
    }
}

// The same layouts in sectors of 512 bytes: the block-size detection marks the file
// starts the pass would find.
TEST(HoldLookAhead, TheDetectionMarksTheStartsThePassFinds)
{
    for (const layout_t &l : layouts()) {
        SCOPED_TRACE(l.what);
        PassSetup s(sparse_disk_new(1 << 20));
        sparse_of(s.disk)->stamps = l.stamps;
        add_formats(s);
        s.prepare(512, l.ranges);
        blocksize_scan(&scan_params, &scan_options, &list_search_space);
        std::vector<start_t> marked;
        list_for_each(pos, &list_search_space) {
            const alloc_data_t *r = list_entry(pos, alloc_data_t, link);
            if (r->stat != nullptr)
                marked.push_back({r->start, r->stat->descriptor->extension});
        }
        EXPECT_EQ(l.found, marked);
    }
}

// The fragment search follows a file from the start of a range (the layouts of one
// range): a picture inside it ends it unless the walk takes its record there.
TEST(HoldLookAhead, TheFragmentSearchStopsAtAPictureTheWalkDoesNotVouchFor)
{
    for (const layout_t &l : layouts()) {
        if (l.ranges.size() != 1)
            continue;
        SCOPED_TRACE(l.what);
        multitest::WorkDir work("hold_look_ahead_fragments");
        PassSetup s(sparse_disk_new(1 << 20));
        sparse_of(s.disk)->stamps = l.stamps;
        add_formats(s);
        s.prepare(bs, l.ranges);
        scan_params.output_folder = work.path.data();
        scan_options.verbose = 1;
        testsupport::LogCapture log;
        EXPECT_EQ(0, bruteforce_search(&scan_params, &scan_options, &list_search_space));
        const bool stopped = log.text().find("New file found => stop the recovery of current file") != std::string::npos;
        EXPECT_EQ(l.found.size() > 1, stopped);
        scan_params.output_folder = nullptr;
    }
}

// The record's blocks are read from the disk only when the loop's window doesn't hold
// them, and once for the record however many blocks the hold covers.
TEST(HoldLookAhead, ReadsTheRecordOnlyWhenTheWindowDoesNotHoldIt)
{
    const struct {
        uint32_t next;
        uint32_t record_reads; // reads of the record's blocks alone
    } cases[] = {{3 * bs, 0}, {2 << 20, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.next);
        PassSetup s(sparse_disk_new(4 << 20));
        sparse_of(s.disk)->stamps = {{0, walked_head(c.next)}, {bs, "JPG!"}, {c.next, "xxxxMINE"}};
        add_formats(s);
        s.prepare(bs, {{0, (4 << 20) - 1}});
        scan_sectors(&scan_params, &scan_options);
        ASSERT_EQ(1u, found_files().size());
        uint32_t record_reads = 0;
        for (const auto &[offset, count] : sparse_of(s.disk)->log)
            record_reads += count == 2 * bs && offset == c.next - bs;
        EXPECT_EQ(c.record_reads, record_reads);
    }
}

} // namespace
