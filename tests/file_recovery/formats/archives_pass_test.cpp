// Archives and images made by real programs carved by the carving pass itself with the
// real format table, from a disk without a file system: each at its start, with its
// kind and its exact bytes, or up to the next file when its format gives no end. (An
// ext image is carved by the harness tests: its metadata at every 1 KiB makes the pass
// measure 1 KiB blocks, where these files are laid at 4 KiB.)
#include "pass_placed.h"

#include <gtest/gtest.h>

using namespace fmttest;

namespace {

TEST(ArchivesPass, ArchivesAndImagesAtTheirStartsWithTheirBytes)
{
    std::vector<placed_file_t> placed = {
        {"ustar.tar", "tar", true},  {"one.xz", "xz", true},      {"plain.7z", "7z", true},
        {"harbour.deb", "deb", false}, {"plain.iso", "iso", true}, {"two.xz", "xz", true},
        {"plain.cab", "cab", true},
    };
    for (placed_file_t &p : placed)
        p.data = fixture_file("archives", p.name + ".gz");
    expect_pass_finds(placed);
}

} // namespace
