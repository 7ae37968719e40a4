// Archives and images made by real programs carved by the carving pass itself with the
// real format table, from a disk without a file system: each at its start, with its
// kind and its exact bytes, or up to the next file when its format gives no end. (An
// ext image is carved by the harness tests: its metadata at every 1 KiB makes the pass
// measure 1 KiB blocks, where these files are laid at 4 KiB.)
#include "pass_placed.h"

#include <gtest/gtest.h>

#include <map>

using namespace fmttest;

namespace {

TEST(ArchivesPass, ArchivesAndImagesAtTheirStartsWithTheirBytes)
{
    std::vector<placed_file_t> placed = {
        {"ustar.tar", "tar", true},  {"one.xz", "xz", true},      {"plain.7z", "7z", true},
        {"harbour.deb", "deb", true}, {"plain.iso", "iso", true}, {"two.xz", "xz", true},
        {"plain.cab", "cab", true},
    };
    for (placed_file_t &p : placed)
        p.data = fixture_file("archives", p.name + ".gz");
    expect_pass_finds(placed);
}

// Packages and libraries, each with a text in its very next block: the archive ends
// after its last member, what its members hold starts nothing (a text member's header on
// a block start), and the text is found whole. What the last member holds (a package's
// data.tar.xz, a library's last object), which no member after it vouches for, is found
// on its own inside the archive, which still ends after that member.
TEST(ArchivesPass, UnixArchivesEndBeforeTheTextAfterThem)
{
    const bytes_t text = fixture_file("text", "notes-utf8.txt.gz");
    std::vector<placed_file_t> placed;
    const std::map<std::string, std::pair<uint64_t, std::string>> last_member_starts = {
        {"tides.deb", {4096, "xz"}}, {"libtides.a", {4096, "elf"}}};
    for (const char *name : {"hello.deb", "tides.deb", "libc_nonshared.a", "libtides.a", "notes.a"}) {
        const std::string kind = std::string(name).substr(std::string(name).rfind('.') + 1);
        placed.push_back({name, kind, true, fixture_file("variants2", std::string(name) + ".gz"), false});
        if (last_member_starts.count(name) != 0)
            placed.back().inside = {last_member_starts.at(name)};
        placed.push_back({"text after " + std::string(name), "txt", true, text});
    }
    expect_pass_finds(placed);
}

} // namespace
