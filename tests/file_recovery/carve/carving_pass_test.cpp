#include "pass_test_util.h"

#include "file_recovery/carve/carving_pass.h"
#include "file_recovery/partition/fs_types.h"
#include "file_recovery/tables/part_tables.h"
#include "support/fixtures.h"
#include "support/log_capture.h"
#include "support/mem_disk.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <random>
#include <thread>

using namespace passtest;

namespace {

// HOME for one test, given back afterwards.
struct HomeDir {
    std::string saved;
    bool had;
    explicit HomeDir(const std::string &path)
    {
        const char *h = getenv("HOME");
        had = h != nullptr;
        if (had)
            saved = h;
        setenv("HOME", path.c_str(), 1);
    }
    ~HomeDir()
    {
        if (had)
            setenv("HOME", saved.c_str(), 1);
        else
            unsetenv("HOME");
    }
};

void wait_for_reads(disk_dev_t *disk, uint64_t n)
{
    for (int i = 0; i < 2000 && sparse_of(disk)->reads.load() < n; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

const format_desc_t custom_format{"custom", "Own custom signatures", 0, 2199023255551ull, 1, 1,
                                  register_signatures_custom};

} // namespace

TEST(CarvingPass, RawImageWithRealFilesFindsEachFileAtItsStart)
{
    // Real files from real tools, 63 sectors in and at 4 KiB steps after that, on a
    // disk with no file system; the user's signature file names their formats (with a
    // blank line in it).
    struct Placed {
        const char *file;
        const char *extension;
        uint64_t block;
        const char *name;
    } placed[] = {
        {"gradient.jpg", "jpg", 0, "0000063.jpg"},
        {"plasma.png", "png", 1, "0000071.png"},
        {"box.pdf", "pdf", 4, "0000095.pdf"},
        {"two.zip", "zip", 7, "0000119.zip"},
    };
    const uint64_t lead_in = 63 * 512;
    std::vector<uint8_t> image(256 * 1024, 0);
    for (const Placed &p : placed) {
        std::vector<uint8_t> bytes = testsupport::read_file(testsupport::fixture_path(std::string("carve/") + p.file));
        ASSERT_FALSE(bytes.empty()) << p.file;
        ASSERT_LE(lead_in + p.block * 4096 + bytes.size(), image.size());
        memcpy(image.data() + lead_in + p.block * 4096, bytes.data(), bytes.size());
    }
    const std::string home = testsupport::scratch_dir("carving_pass_real_files");
    const std::string signatures = "# pictures\n"
                                   "jpg 0 0xffd8ff\n"
                                   "png 0 0x89 \"PNG\" 0x0d0a1a0a\n"
                                   "\n"
                                   "pdf 0 \"%PDF-\"\n"
                                   "zip 0 \"PK\", 0x0304\n";
    ASSERT_TRUE(testsupport::write_file(home + "/.sorvane.sig", signatures.data(), signatures.size()));
    HomeDir env(home);

    PassSetup s(testsupport::mem_disk_new(image));
    s.add_descriptor(&custom_format);
    s.enable_list();
    EXPECT_EQ(0, run_single_pass(&scan_params, &scan_options));

    EXPECT_EQ(4096u, scan_params.blocksize);
    // Each file runs to the next one; the last to the end of the search space, which
    // the alignment (blocks start at 3584 mod 4096) carries to a block boundary.
    const uint64_t space_end = (image.size() - 3584 + 4095) / 4096 * 4096 + 3584;
    std::vector<Found> expected;
    for (size_t i = 0; i < std::size(placed); i++) {
        const uint64_t start = lead_in + placed[i].block * 4096;
        const uint64_t next = i + 1 < std::size(placed) ? lead_in + placed[i + 1].block * 4096 : space_end;
        expected.push_back({start, next - start, placed[i].name, placed[i].extension});
    }
    EXPECT_EQ(expected, found_files());
    EXPECT_EQ(STATUS_EXT2_OFF, scan_params.status);
    EXPECT_TRUE(list_is_empty(&list_search_space));
    EXPECT_EQ(nullptr, scan_params.file_stats);
    EXPECT_EQ(nullptr, user_signature_list);
}

// The signature list of a pass is freed at its end, while the found copies live on for
// the collector and the export: every copy keeps an extension of its own, the empty one
// of a line that starts with white space included (the sanitizer build stops at a read
// of freed memory).
TEST(CarvingPass, FoundCopiesKeepTheirExtensionsAfterThePass)
{
    std::vector<uint8_t> image(64 * 1024, 0);
    memcpy(image.data() + 4096, "\xff\xd8\xff", 3);
    memcpy(image.data() + 8192, "OWN!", 4);
    const std::string home = testsupport::scratch_dir("carving_pass_kept_extensions");
    const std::string signatures = " 0 0xffd8ff\n"
                                   "own 0 \"OWN!\"\n";
    ASSERT_TRUE(testsupport::write_file(home + "/.sorvane.sig", signatures.data(), signatures.size()));
    HomeDir env(home);
    {
        PassSetup s(testsupport::mem_disk_new(image));
        s.add_descriptor(&custom_format);
        s.enable_list();
        EXPECT_EQ(0, run_single_pass(&scan_params, &scan_options));
        EXPECT_EQ(nullptr, user_signature_list);
        // Another reading of other signatures takes the freed memory's place.
        const std::string other = "abcdefgh 0 \"ABCDEFGH\"\nxyz 0 \"XYZ\"\n";
        format_stat_t stat{0, 0, &custom_format};
        signature_file_parse(&stat, other.c_str());
        signature_index_free();
        user_signatures_free();
        std::vector<Found> found = found_files();
        ASSERT_EQ(2u, found.size());
        EXPECT_EQ("", found[0].extension);
        EXPECT_EQ("f0000008", found[0].name);
        EXPECT_EQ("own", found[1].extension);
        EXPECT_EQ("0000016.own", found[1].name);
    }
}

TEST(CarvingPass, EmptyPartitionReadsNothingAndStillSummarises)
{
    for (uint32_t pass : {0u, 3u}) {
        PassSetup s(sparse_disk_new(1 << 20));
        s.part.part_size = 0;
        s.add("tst", "TST!");
        s.enable_list();
        scan_params.pass = pass;
        testsupport::LogCapture log;
        EXPECT_EQ(0, run_single_pass(&scan_params, &scan_options));
        const std::string text = log.text();
        EXPECT_EQ(0u, sparse_of(s.disk)->reads.load());
        EXPECT_NE(std::string::npos, text.find("Pass " + std::to_string(pass) + " (blocksize=512) STATUS_FIND_OFFSET\n"));
        EXPECT_NE(std::string::npos, text.find("Elapsed time 0h00m"));
        EXPECT_NE(std::string::npos, text.find("0 sectors contains unknown data, 0 invalid files found and rejected.\n"));
        // The per-pass summary belongs to numbered passes only.
        EXPECT_EQ(pass != 0, text.find("Pass 3 +0 file\n") != std::string::npos) << text;
        EXPECT_TRUE(found_files().empty());
        scan_params.pass = 0;
    }
}

TEST(CarvingPass, EachScanStartsAfreshWhateverTheLastScanLeft)
{
    // Headers an odd number of sectors apart: the block size is the sector size.
    PassSetup s(sparse_disk_new(4 << 20));
    s.add("tst", "TST!");
    for (uint64_t sector : {3, 8, 13, 20})
        sparse_of(s.disk)->stamps[sector * 512] = "TST!";
    s.enable_list();
    // What a scan of another volume left: its cluster size and its last position.
    scan_params.blocksize = 65536;
    scan_params.offset.store(2 << 20);
    run_single_pass(&scan_params, &scan_options);
    EXPECT_EQ(512u, scan_params.blocksize);
    std::vector<uint64_t> starts;
    for (const Found &f : found_files())
        starts.push_back(f.start);
    EXPECT_EQ((std::vector<uint64_t>{1536, 4096, 6656, 10240}), starts);
}

TEST(SectorLoop, BlockCheckResultsAndMaximumSizeEndTheFile)
{
    struct {
        const char *marker; // at block 2 or 3
        uint64_t marker_block;
        uint64_t max_size;
        uint64_t size;
    } cases[] = {
        {"STOP", 3, 0, 16384},     // ends with the block that says so
        {"FAIL", 2, 0, 0},         // rejected: listed with size 0
        {nullptr, 0, 10000, 12288}, // the first block that reaches the maximum
        {nullptr, 0, 0, 32768},    // runs up to the next header
    };
    for (auto &c : cases) {
        PassSetup s(sparse_disk_new(64 * 1024));
        s.add("tst", "TST!", c.max_size);
        s.add("nxt", "NXT!")->follow = false;
        SparseDisk *d = sparse_of(s.disk);
        d->stamps[0] = "TST!";
        if (c.marker != nullptr)
            d->stamps[c.marker_block * 4096] = c.marker;
        d->stamps[8 * 4096] = "NXT!";
        s.prepare(4096, {{0, 65535}});
        scan_sectors(&scan_params, &scan_options);
        EXPECT_EQ((std::vector<Found>{{0, c.size, "0000000.tst", "tst"}, {32768, 32768, "0000064.nxt", "nxt"}}),
                  found_files())
            << (c.marker != nullptr ? c.marker : "max");
    }
}

TEST(SectorLoop, FilesOnFatStopBelowTwoGiB)
{
    // 32 KiB blocks: one more block at 2,147,450,880 bytes would reach 0x7FFFFFFF.
    const uint64_t max_size = 2147516416; // 65,537 blocks
    struct {
        uint32_t upart_type;
        const part_table_t *arch;
        uint32_t type_i386;
        uint64_t size;
    } cases[] = {
        {UP_FAT32, &arch_none, 0, 2147450880},
        {UP_UNK, &arch_i386, 0x0B, 2147450880}, // FAT32 by its Intel type byte
        {UP_UNK, &arch_i386, 0x01, 2147450880}, // FAT12 by its Intel type byte
        {UP_NTFS, &arch_none, 0, max_size},
    };
    for (auto &c : cases) {
        PassSetup s(sparse_disk_new(max_size + (1 << 20)));
        s.part.upart_type = c.upart_type;
        s.part.arch = c.arch;
        s.part.part_type_i386 = c.type_i386;
        s.add("big", "BIG!", max_size)->follow = false;
        sparse_of(s.disk)->stamps[0] = "BIG!";
        s.prepare(32768, {{0, max_size + (1 << 20) - 1}});
        testsupport::LogCapture log;
        scan_sectors(&scan_params, &scan_options);
        std::vector<Found> found = found_files();
        ASSERT_EQ(1u, found.size());
        EXPECT_EQ(c.size, found[0].size) << c.upart_type << " " << c.type_i386;
        EXPECT_NE(std::string::npos, log.text().find("File should not be bigger than 2147516416, stop adding data\n"));
    }
}

TEST(SectorLoop, WindowAfterAFileEnds)
{
    {
        // A new header ends the file in progress; the new file's block checks see the
        // blocks before them as they are on the disk, and the loop reads nothing again.
        PassSetup s(sparse_disk_new(64 * 1024));
        s.add("aaa", "AAA!");
        s.add("bbb", "BBB!");
        SparseDisk *d = sparse_of(s.disk);
        d->stamps[0] = "AAA!";
        d->stamps[4096] = "BLK1";
        d->stamps[8192] = "BLK2";
        d->stamps[12288] = "BBB!";
        s.prepare(4096, {{0, 65535}});
        scan_sectors(&scan_params, &scan_options);
        ASSERT_GE(state().calls.size(), 5u);
        EXPECT_EQ("bbb", state().calls[3].extension);
        EXPECT_EQ("BLK2", state().calls[3].previous);
        EXPECT_EQ("BBB!", state().calls[4].previous);
        EXPECT_EQ((std::vector<std::pair<uint64_t, uint32_t>>{{0, 126976}}), d->log);
        std::vector<Found> found = found_files();
        ASSERT_EQ(2u, found.size());
        EXPECT_EQ(12288u, found[0].size);
        EXPECT_EQ(12288u, found[1].start);
    }
    {
        // The ended file is shorter than its blocks, which lie in two ranges: the block
        // in the second range goes back, and the header's block is read again from a
        // fresh window, then taken.
        PassSetup s(sparse_disk_new(64 * 1024));
        s.add("aaa", "AAA!");
        s.add("bbb", "BBB!");
        SparseDisk *d = sparse_of(s.disk);
        d->stamps[0] = "AAA!";
        d->stamps[4096] = "TRIM";
        d->stamps[16384] = "BLK2";
        d->stamps[20480] = "BBB!";
        s.prepare(4096, {{0, 8191}, {16384, 65535}});
        scan_sectors(&scan_params, &scan_options);
        ASSERT_GE(state().calls.size(), 4u);
        EXPECT_EQ("bbb", state().calls[3].extension);
        EXPECT_EQ(std::string(4, '\0'), state().calls[3].previous);
        EXPECT_EQ((std::vector<std::pair<uint64_t, uint32_t>>{{0, 69632}, {16384, 110592}, {20480, 106496}}), d->log);
        EXPECT_EQ((std::vector<Found>{{0, 8192, "0000000.aaa", "aaa"}, {20480, 45056, "0000040.bbb", "bbb"}}),
                  found_files());
        // The block that went back is in the search space again.
        ASSERT_FALSE(list_is_empty(&list_search_space));
        EXPECT_EQ(16384u, search_space_first(&list_search_space)->start);
        EXPECT_EQ(20479u, search_space_first(&list_search_space)->end);
    }
}

TEST(SectorLoop, WindowHoldsDiskDataForEveryBlockSize)
{
    // Random data, files at blocks 0, 3 and 5; the header check compares all it may
    // read and every block check its two blocks against the disk.
    for (uint32_t bs : {512u, 4096u, 65536u, 524288u, 1048576u, 4194304u}) {
        const uint64_t size = 8ull * bs + 7 * 4096;
        std::vector<uint8_t> bytes(size);
        std::mt19937 rng(bs);
        for (auto &b : bytes)
            b = static_cast<uint8_t>(rng());
        for (uint64_t block : {0, 3, 5})
            memcpy(bytes.data() + block * bs, "VRFY", 4);
        PassSetup s(testsupport::mem_disk_new(bytes));
        state().disk_bytes = &bytes;
        s.add("vfy", "VRFY")->verify = true;
        s.prepare(bs, {{0, 8ull * bs - 1}});
        scan_sectors(&scan_params, &scan_options);
        EXPECT_EQ(0u, state().window_mismatches) << bs;
        EXPECT_EQ(8u, state().calls.size()) << bs;
        std::vector<uint64_t> starts;
        for (const Found &f : found_files())
            starts.push_back(f.start);
        EXPECT_EQ((std::vector<uint64_t>{0, 3ull * bs, 5ull * bs}), starts) << bs;
        state().disk_bytes = nullptr;
    }
}

TEST(SectorLoop, HeaderChecksThatReadTooFarStayInTheWindow)
{
    // A header at every block; the check reads 4 KiB past what it may read, also at
    // the last block a refill holds, where only the window's zeroed tail follows.
    std::vector<uint8_t> bytes(2 << 20);
    std::mt19937 rng(5);
    for (auto &b : bytes)
        b = static_cast<uint8_t>(rng());
    for (size_t at = 0; at < bytes.size(); at += 4096)
        memcpy(bytes.data() + at, "OVER", 4);
    PassSetup s(testsupport::mem_disk_new(bytes));
    s.add("ovr", "OVER")->follow = false;
    static uint64_t sum;
    sum = 0;
    state().on_header_check = [](const uint8_t *buffer, uint32_t buffer_size) {
        for (uint32_t i = 0; i < 4096; i++)
            sum += buffer[buffer_size + i];
    };
    s.prepare(4096, {{0, bytes.size() - 1}});
    scan_sectors(&scan_params, &scan_options);
    EXPECT_EQ(bytes.size() / 4096, found_files().size());
    EXPECT_GT(sum, 0u);
}

TEST(SectorLoop, RangeJumpsReadOnlyWhatTheRangeNeeds)
{
    PassSetup s(sparse_disk_new(128 << 20));
    s.add("tst", "TST!");
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    std::vector<std::pair<uint64_t, uint32_t>> reads;
    for (uint64_t i = 1; i <= 40; i++) {
        ranges.push_back({i << 20, (i << 20) + 4095});
        reads.push_back({i << 20, 65536}); // the block and its header bytes
    }
    ranges.push_back({64 << 20, (64 << 20) + 16 * 4096 - 1});
    reads.push_back({64 << 20, 15 * 4096 + 65536});
    ranges.push_back({80 << 20, (80 << 20) + (1 << 20) - 1});
    // A long range: each refill goes on where the header bytes of the next block would
    // no longer fit, and the last one stops with the range.
    reads.push_back({80 << 20, 524288});
    reads.push_back({(80 << 20) + 462848, 524288});
    reads.push_back({(80 << 20) + 925696, 184320});
    s.prepare(4096, ranges);
    scan_sectors(&scan_params, &scan_options);
    EXPECT_EQ(reads, sparse_of(s.disk)->log);
}

TEST(SectorLoop, StopEndsTheLoopAtTheNextBlockAndPublishesNoPartialFile)
{
    PassSetup s(sparse_disk_new(64 << 20));
    s.add("tst", "TST!");
    sparse_of(s.disk)->stamps[0] = "TST!";
    size_t checks_at_stop = 0;
    sparse_of(s.disk)->on_read = [&](uint64_t n) {
        if (n == 3) {
            checks_at_stop = state().calls.size();
            run_control_stop(&scan_params);
        }
    };
    s.prepare(4096, {{0, (64 << 20) - 1}});
    testsupport::LogCapture log;
    std::thread scan([] { scan_sectors(&scan_params, &scan_options); });
    scan.join();
    EXPECT_EQ(3u, sparse_of(s.disk)->reads.load());
    EXPECT_LE(state().calls.size(), checks_at_stop + 1);
    EXPECT_TRUE(found_files().empty());
    EXPECT_NE(std::string::npos, log.text().find("Sorvane has been stopped\n"));
}

TEST(SectorLoop, PauseReadsNothingUntilResumed)
{
    PassSetup s(sparse_disk_new(16 << 20));
    s.add("tst", "TST!");
    sparse_of(s.disk)->stamps[0] = "TST!";
    sparse_of(s.disk)->on_read = [](uint64_t n) {
        if (n == 3)
            run_control_pause(&scan_params);
    };
    s.prepare(4096, {{0, (16 << 20) - 1}});
    std::thread scan([] { scan_sectors(&scan_params, &scan_options); });
    wait_for_reads(s.disk, 3);
    // Long enough for several looks at the run control.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(3u, sparse_of(s.disk)->reads.load());
    // Progress: the first refill published its offset; the next one, more than a
    // second later, publishes again.
    const uint64_t paused_at = scan_params.offset.load();
    EXPECT_LT(paused_at, 1u << 20);
    EXPECT_TRUE(run_control_resume(&scan_params));
    scan.join();
    EXPECT_GT(sparse_of(s.disk)->reads.load(), 3u);
    EXPECT_GT(scan_params.offset.load(), paused_at);
    EXPECT_LT(scan_params.offset.load(), 16u << 20);
    // The file ran into the end of the search space: it is found, not dropped.
    EXPECT_EQ((std::vector<Found>{{0, 16 << 20, "0000000.tst", "tst"}}), found_files());
}

TEST(SectorLoop, StopWhilePausedEndsTheLoop)
{
    PassSetup s(sparse_disk_new(16 << 20));
    s.add("tst", "TST!");
    sparse_of(s.disk)->stamps[0] = "TST!";
    sparse_of(s.disk)->on_read = [](uint64_t n) {
        if (n == 2)
            run_control_pause(&scan_params);
    };
    s.prepare(4096, {{0, (16 << 20) - 1}});
    std::thread scan([] { scan_sectors(&scan_params, &scan_options); });
    wait_for_reads(s.disk, 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    run_control_stop(&scan_params);
    scan.join();
    EXPECT_EQ(2u, sparse_of(s.disk)->reads.load());
    EXPECT_TRUE(found_files().empty());
}

TEST(CarvingPass, BlockSizeDetectionHonoursPauseAndStop)
{
    // No header anywhere: detection alone would read the whole disk.
    PassSetup s(sparse_disk_new(256 << 20));
    s.add("tst", "TST!");
    s.enable_list();
    sparse_of(s.disk)->on_read = [](uint64_t n) {
        if (n == 2)
            run_control_pause(&scan_params);
    };
    std::thread scan([] { run_single_pass(&scan_params, &scan_options); });
    wait_for_reads(s.disk, 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(2u, sparse_of(s.disk)->reads.load());
    run_control_stop(&scan_params);
    scan.join();
    EXPECT_EQ(2u, sparse_of(s.disk)->reads.load());
    EXPECT_TRUE(list_is_empty(&list_search_space));
}

TEST(CarveStatus, NextStatusFollowsTheOptions)
{
    struct {
        uint32_t from;
        int32_t paranoid, keep, ext2;
        uint32_t to;
    } cases[] = {
        {STATUS_FIND_OFFSET, 1, 0, 0, STATUS_EXT2_OFF},
        {STATUS_FIND_OFFSET, 1, 0, 1, STATUS_EXT2_ON},
        {STATUS_UNFORMAT, 1, 0, 0, STATUS_FIND_OFFSET},
        {STATUS_EXT2_ON, 2, 0, 0, STATUS_EXT2_ON_BF},
        {STATUS_EXT2_ON, 1, 1, 0, STATUS_EXT2_ON_SAVE_EVERYTHING},
        {STATUS_EXT2_ON, 1, 0, 0, STATUS_QUIT},
        {STATUS_EXT2_ON, 0, 1, 0, STATUS_QUIT},
        {STATUS_EXT2_ON_BF, 1, 1, 0, STATUS_EXT2_ON_SAVE_EVERYTHING},
        {STATUS_EXT2_ON_BF, 1, 0, 0, STATUS_QUIT},
        {STATUS_EXT2_OFF, 2, 0, 0, STATUS_EXT2_OFF_BF},
        {STATUS_EXT2_OFF, 1, 1, 0, STATUS_EXT2_OFF_SAVE_EVERYTHING},
        {STATUS_EXT2_OFF, 1, 0, 0, STATUS_QUIT},
        {STATUS_EXT2_OFF_BF, 1, 1, 0, STATUS_EXT2_OFF_SAVE_EVERYTHING},
        {STATUS_EXT2_OFF_BF, 3, 0, 0, STATUS_QUIT},
        {STATUS_EXT2_ON_SAVE_EVERYTHING, 1, 1, 0, STATUS_QUIT},
        {STATUS_QUIT, 1, 1, 0, STATUS_QUIT},
    };
    for (auto &c : cases) {
        scan_params_t params{};
        params.status = c.from;
        params.file_count = 7;
        scan_options_t options{c.paranoid, c.keep, c.ext2, 0, 0, 0, nullptr};
        carve_status_next(&params, &options);
        EXPECT_EQ(c.to, params.status) << carve_status_name(c.from) << " " << c.paranoid << c.keep << c.ext2;
        EXPECT_EQ(c.from == STATUS_FIND_OFFSET ? 0u : 7u, params.file_count);
    }
    EXPECT_STREQ("STATUS_EXT2_OFF_SAVE_EVERYTHING", carve_status_name(7));
    EXPECT_STREQ("STATUS_QUIT", carve_status_name(12));
}

TEST(FormatStats, LogListsFormatsThatFoundSomethingMostFirst)
{
    const format_desc_t jpg{"jpg", "", 0, 0, 1, 1, nullptr};
    const format_desc_t png{"png", "", 0, 0, 1, 1, nullptr};
    const format_desc_t none{nullptr, "", 0, 0, 1, 1, nullptr};
    const format_desc_t idle{"idle", "", 0, 0, 1, 1, nullptr};
    struct {
        std::vector<format_stat_t> stats;
        std::string log;
    } cases[] = {
        {{{1, 2, &jpg}, {0, 5, &png}, {0, 0, &idle}, {3, 0, &none}},
         "png: 5/5 recovered\njpg: 2/3 recovered\n: 0/3 recovered\nTotal: 7 files found\n\n"},
        {{{2, 1, &jpg}}, "jpg: 1/3 recovered\nTotal: 1 file found\n\n"},
        {{{4, 0, &jpg}}, "jpg: 0/4 recovered\nTotal: 0 file found\n\n"},
        {{}, ""},
    };
    for (auto &c : cases) {
        c.stats.push_back({0, 0, nullptr});
        testsupport::LogCapture log;
        format_stats_log(c.stats.data());
        EXPECT_EQ(c.log, log.text());
    }
}
