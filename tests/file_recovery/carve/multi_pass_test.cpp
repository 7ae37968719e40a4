#include "multi_test_util.h"
#include "pass_test_util.h"

#include "file_recovery/carve/multi_pass.h"
#include "file_recovery/carve/session_file.h"
#include "file_recovery/fs/safe_path.h"
#include "file_recovery/fs/unfinished_output.h"
#include "support/limited_destination.h"
#include "support/log_capture.h"
#include "support/mem_disk.h"

#include <gtest/gtest.h>

#include <map>
#include <string>


using namespace multitest;

namespace {

} // namespace

TEST(MultiPass, StatusesFollowTheOptions)
{
    WorkDir work("multi_statuses");
    struct {
        int32_t paranoid, keep, ext2;
        const char *command;
        std::vector<std::string> passes;
    } cases[] = {
        {1, 0, 0, nullptr, {"STATUS_FIND_OFFSET", "STATUS_EXT2_OFF"}},
        {1, 0, 1, nullptr, {"STATUS_FIND_OFFSET", "STATUS_EXT2_ON"}},
        {1, 1, 0, nullptr, {"STATUS_FIND_OFFSET", "STATUS_EXT2_OFF", "STATUS_EXT2_OFF_SAVE_EVERYTHING"}},
        {2, 0, 0, nullptr, {"STATUS_FIND_OFFSET", "STATUS_EXT2_OFF", "STATUS_EXT2_OFF_BF"}},
        {2, 1, 1, nullptr,
         {"STATUS_FIND_OFFSET", "STATUS_EXT2_ON", "STATUS_EXT2_ON_BF", "STATUS_EXT2_ON_SAVE_EVERYTHING"}},
        {0, 1, 0, nullptr, {"STATUS_FIND_OFFSET", "STATUS_EXT2_OFF"}},
        {2, 1, 0, ",,status=ext2_on_bf", {"STATUS_EXT2_ON_BF", "STATUS_EXT2_ON_SAVE_EVERYTHING"}},
        {1, 0, 0, "status=unformat", {"STATUS_UNFORMAT", "STATUS_FIND_OFFSET", "STATUS_EXT2_OFF"}},
        {1, 0, 0, "status=ext2_off_save_everything", {"STATUS_EXT2_OFF_SAVE_EVERYTHING"}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.command != nullptr ? c.command : "from the start");
        MultiRun run(testsupport::mem_disk_new(std::vector<uint8_t>(64 * 1024)), work.path);
        scan_options.paranoid = c.paranoid;
        scan_options.keep_corrupted_file = c.keep;
        scan_options.mode_ext2 = c.ext2;
        if (c.command != nullptr)
            run.start_with(c.command);
        testsupport::LogCapture log;
        ASSERT_EQ(0, run_passes(&scan_params, &scan_options, &list_search_space));
        EXPECT_EQ(c.passes, statuses(log.text()));
        // Every pass but the first logs its summary.
        if (c.passes.size() > 1) {
            EXPECT_NE(std::string::npos,
                      log.text().find("Pass " + std::to_string(c.passes.size() - 1) + " +0 file\n"));
        }
        EXPECT_FALSE(work.exists(SESSION_FILE_NAME));
        EXPECT_TRUE(list_is_empty(&list_search_space));
        EXPECT_EQ(nullptr, scan_params.file_stats);
    }
}

TEST(MultiPass, TheSessionIsKeptWhileTheRunLastsAndOnStop)
{
    WorkDir work("multi_session");
    // Read while the second pass runs: the first pass's session is there.
    std::vector<std::string> seen;
    MultiRun run(passtest::sparse_disk_new(4 << 20), work.path);
    passtest::sparse_of(run.disk)->on_read = [&](uint64_t) {
        if (scan_params.status == STATUS_EXT2_OFF && seen.empty()) {
            std::vector<uint8_t> b = testsupport::read_file(SESSION_FILE_NAME);
            seen.push_back(std::string(b.begin(), b.end()).c_str());
        }
    };
    scan_params.blocksize = 512;
    ASSERT_EQ(0, run_passes(&scan_params, &scan_options, &list_search_space));
    ASSERT_EQ(1u, seen.size());
    EXPECT_NE(std::string::npos, seen[0].find("search,status=find_offset,inter\n0-8191\n"));
    EXPECT_FALSE(work.exists(SESSION_FILE_NAME));

    // A stop during the search: the run ends with the session saved where it stopped.
    MultiRun stopped(passtest::sparse_disk_new(64 << 20), work.path);
    passtest::sparse_of(stopped.disk)->on_read = [&](uint64_t n) {
        if (n == 20)
            run_control_stop(&scan_params);
    };
    scan_params.blocksize = 512;
    testsupport::LogCapture log;
    ASSERT_EQ(0, run_passes(&scan_params, &scan_options, &list_search_space));
    EXPECT_NE(std::string::npos, log.text().find("Sorvane has been stopped\n"));
    EXPECT_EQ((std::vector<std::string>{"STATUS_FIND_OFFSET", "STATUS_EXT2_OFF"}), statuses(log.text()));
    EXPECT_LT(passtest::sparse_of(stopped.disk)->reads.load(), 25u);
    std::vector<uint8_t> b = testsupport::read_file(SESSION_FILE_NAME);
    const std::string text(b.begin(), b.end());
    EXPECT_NE(std::string::npos, text.find("search,status=ext2_off,")) << text.c_str();
}

TEST(MultiPass, Ext2IndirectBlockShapes)
{
    const uint32_t bs = 1024, n = bs / 4;
    auto block = [&](std::vector<uint32_t> values) {
        values.resize(n, 0);
        std::vector<uint8_t> b(bs);
        memcpy(b.data(), values.data(), bs); // little-endian host
        return b;
    };
    std::vector<uint32_t> run, dind, full;
    for (uint32_t i = 0; i < 100; i++)
        run.push_back(5000 + i);
    for (uint32_t i = 0; i < 3; i++)
        dind.push_back(300 + i * (n + 1));
    for (uint32_t i = 0; i < n; i++)
        full.push_back(7 + i);
    std::vector<uint32_t> gap = run, late = run, first_zero = run;
    gap[50] += 1;
    late.resize(n, 0);
    late[150] = 9;
    first_zero[0] = 0;
    struct {
        const char *name;
        std::vector<uint32_t> values;
        int result;
    } cases[] = {
        {"ascending then zeros", run, 1}, {"every slot used", full, 1}, {"double indirect", dind, 1},
        {"a gap", gap, 0},                {"a value after the zeros", late, 0},
        {"first slot empty", first_zero, 0}, {"one value", {42}, 1},     {"all zeros", {}, 0},
    };
    for (auto &c : cases)
        EXPECT_EQ(c.result, ext2_indirect_block(block(c.values).data(), bs)) << c.name;
}

// A road test's disk of 16 blocks of 512 bytes with the stamps, and its formats: "tst",
// whose header guard keeps the search away while it is in progress, and "nxt". The
// written files go under the test's folder (out).
static void prepare_road(passtest::PassSetup &s, const WorkDir &work, const std::map<uint64_t, std::string> &stamps,
                         std::string *out)
{
    s.add("tst", "TST!", 0, 1 << 20);
    s.add("nxt", "NXT!");
    passtest::sparse_of(s.disk)->stamps = stamps;
    s.prepare(512, {{0, 16 * 512 - 1}});
    *out = work.path + "/out";
    scan_params.output_folder = out->data();
    scan_params.folder_number = 1;
}

TEST(MultiPass, BlocksGivenBackAfterAFileAreSearchedAgain)
{
    // A file that is cut down when it ends gives its last blocks back; the loop steps
    // back over them and finds the header that lay there while the file's header
    // guard kept the search away.
    for (bool multi : {true, false}) {
        SCOPED_TRACE(multi);
        WorkDir work(std::string("multi_step_back_") + (multi ? "multi" : "scan"));
        passtest::PassSetup s(passtest::sparse_disk_new(16 * 512));
        std::string out;
        // TRIM: the size starts again, 4 blocks at the end.
        prepare_road(s, work, {{0, "TST!"}, {2 * 512, "TRIM"}, {4 * 512, "NXT!"}, {5 * 512, "STOP"}}, &out);
        if (multi) {
            EXPECT_EQ(0, scan_sectors_multi(&scan_params, &scan_options, &list_search_space));
            EXPECT_EQ((std::vector<std::string>{"0000000.tst", "0000004.nxt"}), files_under(out + ".1"));
            EXPECT_EQ(2048u, testsupport::read_file(out + ".1/0000000.tst").size());
        } else {
            scan_sectors(&scan_params, &scan_options);
            std::vector<std::string> names;
            for (const passtest::Found &f : passtest::found_files())
                names.push_back(f.name);
            EXPECT_EQ((std::vector<std::string>{"0000000.tst"}), names);
        }
        scan_params.output_folder = nullptr;
    }
}

TEST(MultiPass, ABlockAFileEndedBeforeIsSearchedForTheNextHeader)
{
    // The file's check tells from block 3's bytes that the file ended before it: the
    // block goes back and the header there starts the next file, whose block checks
    // see the real block before it. Nothing is read again.
    for (bool multi : {true, false}) {
        SCOPED_TRACE(multi);
        WorkDir work(std::string("multi_hand_back_") + (multi ? "multi" : "scan"));
        passtest::PassSetup s(passtest::sparse_disk_new(16 * 512));
        std::string out;
        prepare_road(s, work, {{0, "TST!"}, {2 * 512, "BLK2"}, {3 * 512, "NXT!BACK"}, {5 * 512, "STOP"}}, &out);
        if (multi) {
            EXPECT_EQ(0, scan_sectors_multi(&scan_params, &scan_options, &list_search_space));
            EXPECT_EQ((std::vector<std::string>{"0000000.tst", "0000003.nxt"}), files_under(out + ".1"));
            EXPECT_EQ(3u * 512, testsupport::read_file(out + ".1/0000000.tst").size());
            EXPECT_EQ(3u * 512, testsupport::read_file(out + ".1/0000003.nxt").size());
        } else {
            scan_sectors(&scan_params, &scan_options);
            EXPECT_EQ((std::vector<passtest::Found>{{0, 3 * 512, "0000000.tst", "tst"},
                                                    {3 * 512, 3 * 512, "0000003.nxt", "nxt"}}),
                      passtest::found_files());
            EXPECT_EQ(1u, passtest::sparse_of(s.disk)->log.size());
        }
        const std::vector<passtest::BlockCall> &calls = passtest::state().calls;
        const auto first_of_next = std::find_if(calls.begin(), calls.end(), [](const passtest::BlockCall &c) {
            return c.extension == "nxt";
        });
        ASSERT_NE(calls.end(), first_of_next);
        EXPECT_EQ("BLK2", first_of_next->previous);
        EXPECT_EQ("NXT!", first_of_next->current);
        scan_params.output_folder = nullptr;
    }
}

// While a file is written on the multi-pass road it lies under its temporary name, and
// no file under a real name is partial; once whole it takes its real name, or a
// numbered one when that is taken, and the file that had it stays as it was.
TEST(MultiPass, AFileIsWrittenUnderItsTemporaryNameAndReplacesNone)
{
    for (bool taken : {false, true}) {
        SCOPED_TRACE(taken);
        WorkDir work(std::string("multi_unfinished_") + (taken ? "taken" : "free"));
        passtest::PassSetup s(passtest::sparse_disk_new(16 * 512));
        std::string out;
        prepare_road(s, work, {{0, "TST!"}, {1 * 512, "BLK1"}, {2 * 512, "BLK2"}, {3 * 512, "STOP"}}, &out);
        scan_params.file_count = 0;
        if (taken) {
            ASSERT_TRUE(make_directory_tree(out + ".1"));
            ASSERT_TRUE(testsupport::write_file(out + ".1/0000000.tst", "earlier", 7));
        }
        std::vector<std::string> writing = files_under(out + ".1");
        const std::vector<std::string> before = writing;
        writing.push_back(unfinished_name("0000000.tst"));
        std::sort(writing.begin(), writing.end());
        std::vector<std::vector<std::string>> seen;
        passtest::state().on_block_check = [&] { seen.push_back(files_under(out + ".1")); };
        EXPECT_EQ(0, scan_sectors_multi(&scan_params, &scan_options, &list_search_space));
        ASSERT_EQ(4u, seen.size());
        for (const std::vector<std::string> &names : seen)
            EXPECT_EQ(writing, names);
        const std::string name = taken ? "0000000 (1).tst" : "0000000.tst";
        std::vector<std::string> after = before;
        after.push_back(name);
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, files_under(out + ".1"));
        EXPECT_EQ(4u * 512, testsupport::read_file(out + ".1/" + name).size());
        if (taken) {
            const std::vector<uint8_t> earlier = testsupport::read_file(out + ".1/0000000.tst");
            EXPECT_EQ("earlier", std::string(earlier.begin(), earlier.end()));
        }
        EXPECT_EQ(1u, scan_params.file_count);
        scan_params.output_folder = nullptr;
    }
}

// A destination that refuses the file part way (a full one, or one that takes no file
// that large) leaves nothing of it under either name, and the file counts as refused.
TEST(MultiPass, AFileTheDestinationRefusesPartWayLeavesNothing)
{
    WorkDir work("multi_refused");
    testsupport::LimitedDestination dest(work.path, 4096);
    ASSERT_TRUE(dest.mounted || dest.limited);
    SCOPED_TRACE(dest.how());
    passtest::PassSetup s(passtest::sparse_disk_new(16 * 512));
    std::string out;
    // 8 KiB, twice what the destination takes.
    prepare_road(s, work, {{0, "TST!"}, {15 * 512, "STOP"}}, &out);
    scan_params.file_count = 0;
    scan_params.refused_count = 0;
    // A full destination ends the run; a file too large for it ends only itself.
    EXPECT_EQ(dest.mounted ? 3 : 0, scan_sectors_multi(&scan_params, &scan_options, &list_search_space));
    EXPECT_EQ(std::vector<std::string>{}, files_under(out + ".1"));
    EXPECT_EQ(0u, scan_params.file_count);
    EXPECT_EQ(1u, scan_params.refused_count);
    scan_params.output_folder = nullptr;
    scan_params.refused_count = 0;
}
