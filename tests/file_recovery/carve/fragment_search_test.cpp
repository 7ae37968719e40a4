// The fragment search's own limits; split pictures through the driver are in the
// formats tests (multi_pass_media_test.cpp).
#include "carve_test_util.h"
#include "multi_test_util.h"
#include "pass_test_util.h"

#include "file_recovery/carve/fragment_search.h"
#include "file_recovery/carve/multi_pass.h"
#include "file_recovery/fs/unfinished_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

using namespace multitest;

namespace {

const uint32_t bs = 512;

} // namespace

TEST(FragmentSearch, AHugeSkipNeverSpins)
{
    // A format that says 2^40 bytes may be skipped: the fast trial ends as soon as
    // the skip leaves the search space.
    WorkDir work("fragment_fast");
    MultiRun run(passtest::sparse_disk_new(64 * bs), work.path);
    scan_params.blocksize = bs;
    carvetest::build(&list_search_space, {{10 * bs, 64 * bs - 1}});
    format_desc_t desc{"tst", "", 0, 0, 1, 1, nullptr};
    format_stat_t stat{0, 0, &desc};
    carved_file_t *file = carvetest::new_record(bs);
    file->stat = &stat;
    file->offset_ok = bs;
    file->offset_error = 4 * bs;
    file->extra = 1ull << 40;
    std::vector<uint8_t> blocks(3 * bs);
    alloc_data_t *current = search_space_first(&list_search_space);
    uint64_t offset = current->start;
    EXPECT_EQ(BF_NEXT, sorvane_bf_frag_fast(&scan_params, file, &list_search_space, current, 0, &current, &offset,
                                            blocks.data(), nullptr, 0));
    EXPECT_EQ(0u, file->extra);
    EXPECT_LE(passtest::sparse_of(run.disk)->reads.load(), 3u);
    file_blocks_free(file);
    free(file);
}

namespace {

// A format whose blocks carry their own number ("NB", or "NE" for the last, then the
// number as 16 bits): the block check keeps the number it expects next in the record's
// room for the module's state, as formats that count what passed do.
struct numbered_state_t {
    uint32_t next;
};

// Called by the numbered format's block check with the file it follows (set by a test).
std::function<void(const carved_file_t *)> g_on_numbered_block;

int block_check_numbered(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    if (g_on_numbered_block)
        g_on_numbered_block(file);
    const uint8_t *b = buffer + buffer_size / 2;
    const uint32_t expected = carved_file_state<numbered_state_t>(file)->next++;
    if (b[0] != 'N' || (b[1] != 'B' && b[1] != 'E') || static_cast<uint32_t>(b[2] | b[3] << 8) != expected) {
        if (file->offset_error == 0)
            file->offset_error = file->size;
        return DC_STOP;
    }
    if (b[1] == 'E') {
        file->expected_size = file->size + buffer_size / 2;
        return DC_STOP;
    }
    return DC_CONTINUE;
}

void final_check_numbered(carved_file_t *file)
{
    file->size = file->offset_error == 0 ? file->expected_size : 0;
}

int header_check_numbered(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    carved_file_reset(new_file);
    new_file->extension = "nbk";
    new_file->block_check = block_check_numbered;
    new_file->final_check = final_check_numbered;
    return 1;
}

void register_numbered(format_stat_t *stat)
{
    static const uint8_t head[] = {'N', 'B', 0, 0, 'H', 'E', 'A', 'D'};
    register_signature(0, head, sizeof(head), header_check_numbered, stat);
}

std::string numbered_block(uint32_t n, bool last)
{
    std::string b(bs, static_cast<char>('a' + n % 26));
    b[0] = 'N';
    b[1] = last ? 'E' : 'B';
    b[2] = static_cast<char>(n & 0xFF);
    b[3] = static_cast<char>(n >> 8);
    if (n == 0)
        memcpy(&b[4], "HEAD", 4);
    return b;
}

} // namespace

// A file split by a foreign block whose format counts its blocks in the record: each
// replay of its check from the first block starts from the count its header check left,
// so the trial that skips the foreign block finds every number in place. Every trial is
// written under the file's temporary name, with nothing under a real name but what
// another writer put there: the whole file takes its real name, or a numbered one when
// that is taken, and the file that had it stays as it was.
TEST(FragmentSearch, ReplaysStartFromTheHeadersState)
{
    for (bool taken : {false, true}) {
        SCOPED_TRACE(taken);
        WorkDir work(std::string("fragment_state_") + (taken ? "taken" : "free"));
        const format_desc_t desc{"nbk", "", 0, 0, 1, 1, register_numbered};
        MultiRun run(passtest::sparse_disk_new(64 * bs), work.path, {{1, &desc}, {0, nullptr}});
        auto &stamps = passtest::sparse_of(run.disk)->stamps;
        std::string expected;
        uint64_t at = 8 * bs;
        for (uint32_t n = 0; n < 8; n++) {
            if (n == 3) {
                stamps[at] = std::string(bs, 'x'); // the foreign block
                at += bs;
            }
            stamps[at] = numbered_block(n, n == 7);
            expected += stamps[at];
            at += bs;
        }
        // The run makes its own output folder: the real name is taken once it is there.
        const std::string folder = run.output + ".1";
        std::vector<std::string> before;
        if (taken)
            before.push_back("0000008.nbk");
        std::vector<std::string> writing = before;
        writing.push_back(unfinished_name("0000008.nbk"));
        std::sort(writing.begin(), writing.end());
        uint32_t trial_checks = 0;
        g_on_numbered_block = [&](const carved_file_t *file) {
            if (file->handle == nullptr)
                return;
            if (taken && !std::filesystem::exists(folder + "/0000008.nbk")) {
                ASSERT_TRUE(testsupport::write_file(folder + "/0000008.nbk", "earlier", 7));
            }
            if (scan_params.status == STATUS_EXT2_OFF_BF)
                trial_checks++;
            EXPECT_EQ(writing, files_under(folder));
        };
        scan_options.paranoid = 2;
        scan_params.blocksize = bs;
        ASSERT_EQ(0, run_passes(&scan_params, &scan_options, &list_search_space));
        g_on_numbered_block = nullptr;
        EXPECT_GT(trial_checks, 0u);
        const std::string name = taken ? "0000008 (1).nbk" : "0000008.nbk";
        std::vector<std::string> after = before;
        after.push_back(name);
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, files_under(folder));
        const std::vector<uint8_t> written = testsupport::read_file(folder + "/" + name);
        EXPECT_EQ(expected, std::string(written.begin(), written.end()));
        if (taken) {
            const std::vector<uint8_t> earlier = testsupport::read_file(folder + "/0000008.nbk");
            EXPECT_EQ("earlier", std::string(earlier.begin(), earlier.end()));
        }
    }
}
