// Programs, a font and its web form, a key file and an OpenPGP message carved by the
// carving pass itself with the real format table from a disk without a file system:
// each at its start with its kind; the ones whose end is known with their exact
// bytes, the message up to the next file (its bytes a prefix of the export).
#include "pass_placed.h"

#include <gtest/gtest.h>

using namespace fmttest;

namespace {

TEST(ExecPass, EachFileAtItsStartWithItsKind)
{
    std::vector<placed_file_t> placed = {
        {"tides-signed.exe", "exe", true}, {"harbour.dll", "dll", true}, {"harbour.ttf", "ttf", true},
        {"keys.pfx", "pfx", true},         {"harbour.woff", "woff", true}, {"message.gpg", "gpg", false},
        {"tides.exe", "exe", true},
    };
    for (placed_file_t &p : placed)
        p.data = fixture_file("exec", p.name + ".gz");
    expect_pass_finds(placed);

    // The message runs to the program after it: its bytes come first.
    std::vector<uint64_t> starts;
    passtest::PassSetup s(testsupport::mem_disk_new(image_of_placed(placed, &starts)));
    const std::vector<const carved_file_t *> found = pass_with_every_format(s);
    ASSERT_EQ(placed.size(), found.size());
    uint64_t got = 0;
    uint8_t *bytes = load_file_data(found[5], s.disk, &got);
    ASSERT_NE(nullptr, bytes);
    ASSERT_GE(got, placed[5].data.size());
    EXPECT_EQ(placed[5].data, bytes_t(bytes, bytes + placed[5].data.size()));
    free(bytes);
}

} // namespace
