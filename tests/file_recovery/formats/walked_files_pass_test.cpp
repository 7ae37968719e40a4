// Files whose own walk knows where their next record lies, among the first files of a
// disk without a file system, all at 4096-byte block starts: a packet or a picture on a
// sector inside them is no file start for the block-size detection either, so the pass
// carves in blocks of 4096 and exports each whole. The MP4 sound's cover lies in its
// last atom, which no record after it vouches for: it is found on its own too.
#include "pass_placed.h"

#include <gtest/gtest.h>

using namespace fmttest;

namespace {

TEST(WalkedFilesPass, APacketOnASectorInsideAFileKeepsTheBlockSize)
{
    std::vector<placed_file_t> placed = {
        {"removed-keys.gpg", "gpg", true},   {"photo-id.gpg", "gpg", true}, {"exported-keys.gpg", "gpg", true},
        {"pictures-inside.tar", "tar", true}, {"cover.flac", "flac", true},  {"cover.mp3", "mp3", true},
        {"id3v2.flac", "flac", true},         {"cover.m4a", "m4a", true, {}, true, {{8192, "jpg"}}},    {"pictures-inside.lzh", "lzh", true},
        {"distsigkey.gpg", "gpg", true},
    };
    for (placed_file_t &p : placed)
        p.data = fixture_file("walked", p.name + ".gz");
    expect_pass_finds(placed);
}

} // namespace
