// The trial that decides about a record on a block's first byte (walk_trial_takes), over
// a real tar archive followed block by block as the carving loop follows it: each
// record that starts a block is taken, so the header search passes over it; the same
// block with a byte of the header's checksum field changed is not, and is searched.
#include "file_recovery/formats/archives.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/format_modules.h"
#include "formats_test_util.h"

#include <gtest/gtest.h>

using namespace fmttest;

namespace {

TEST(WalkHold, ARecordOnABlockIsTakenWhenTheWalkTakesIt)
{
    const bytes_t tar = fixture_file("walked", "pictures-inside.tar.gz");
    const uint32_t bs = 512;
    Record none(bs), f(bs);
    ASSERT_EQ(1, check(header_check_tar, tar, none.f, f.f));
    bytes_t window(2 * bs, 0);
    std::vector<uint64_t> records, taken;
    int r = DC_CONTINUE;
    for (uint64_t at = 0; at + bs <= tar.size() && r == DC_CONTINUE; at += bs) {
        std::copy(window.begin() + bs, window.end(), window.begin());
        std::copy(tar.begin() + long(at), tar.begin() + long(at + bs), window.begin() + bs);
        if (at > 0 && f->inside_end == at) {
            records.push_back(at);
            if (walk_trial_takes(window.data(), window.data() + bs, bs, f.f))
                taken.push_back(at);
            bytes_t damaged(window.begin() + bs, window.end());
            damaged[148] ^= 0x01;
            EXPECT_FALSE(walk_trial_takes(window.data(), damaged.data(), bs, f.f)) << at;
        } else if (at > 0 && f->inside_end != 0) {
            EXPECT_LT(at, f->inside_end) << "a member's data";
        }
        r = f->block_check(window.data(), 2 * bs, f.f);
        f->size += bs;
    }
    EXPECT_EQ(DC_STOP, r);
    // The headers of the FLAC and of the key (the text's is the archive's first), and
    // the end marker's two zero records: the first is taken as a record; with the
    // second the walk has found the archive's end and holds nothing more.
    EXPECT_EQ((std::vector<uint64_t>{3584, 89088, 99840, 100352}), records);
    EXPECT_EQ((std::vector<uint64_t>{3584, 89088, 99840}), taken);
}

} // namespace
