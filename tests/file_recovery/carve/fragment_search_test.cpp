// The fragment search's own limits; split pictures through the driver are in the
// formats tests (multi_pass_media_test.cpp).
#include "carve_test_util.h"
#include "multi_test_util.h"
#include "pass_test_util.h"

#include "file_recovery/carve/fragment_search.h"

#include <gtest/gtest.h>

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
