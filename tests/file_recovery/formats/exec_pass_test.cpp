// Programs, a font and its web form, a key file and an OpenPGP message carved by the
// carving pass itself with the real format table from a disk without a file system:
// each at its start with its kind and its exact bytes.
#include "pass_placed.h"

#include <gtest/gtest.h>

using namespace fmttest;

namespace {

TEST(ExecPass, EachFileAtItsStartWithItsKind)
{
    std::vector<placed_file_t> placed = {
        {"tides-signed.exe", "exe", true}, {"harbour.dll", "dll", true}, {"harbour.ttf", "ttf", true},
        {"keys.pfx", "pfx", true},         {"harbour.woff", "woff", true}, {"message.gpg", "gpg", true},
        {"tides.exe", "exe", true},
    };
    for (placed_file_t &p : placed)
        p.data = fixture_file("exec", p.name + ".gz");
    expect_pass_finds(placed);
}

} // namespace
