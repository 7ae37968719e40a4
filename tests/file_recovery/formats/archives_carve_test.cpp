// Archives, packages and disk images made by real programs, carved out of filler as
// the carving pass does, at block sizes 512 and 4096 in random and zero filler: each at
// its start with its kind; those whose end is known exported to their exact length,
// the others exported up to the next file found after them.
#include "file_recovery/formats/format_modules.h"
#include "formats_test_util.h"
#include "support/fixtures.h"
#include "support/format_harness.h"

#include <gtest/gtest.h>

#include <string>

using namespace fmttest;
using testsupport::carve_result_t;
using testsupport::filler_layout_t;

namespace {

bytes_t archive(const std::string &name)
{
    return fixture_file("archives", name + ".gz");
}

struct archive_case_t {
    const char *file;
    const char *extension;
    const format_desc_t *format;
};

void expect_exact(const archive_case_t &c, const format_enable_t *enable = nullptr)
{
    const bytes_t data = archive(c.file);
    carve_in_each_layout(c.file, data, {}, enable, [&](const carve_result_t &r, uint32_t, const filler_layout_t &) {
        ASSERT_TRUE(r.accepted);
        EXPECT_EQ(c.extension, r.file.extension);
        EXPECT_EQ(c.format, r.file.descriptor);
        EXPECT_EQ(data.size(), r.file.length);
        const bytes_t exported = testsupport::exported_bytes(r.image, r.file);
        EXPECT_EQ(testsupport::sha256_bytes(data.data(), data.size()),
                  testsupport::sha256_bytes(exported.data(), exported.size()));
    });
}

TEST(ArchivesCarve, KnownEndsAreExportedExactly)
{
    // By the size in the header, by the last end record or footer, by a walk.
    const archive_case_t cases[] = {
        {"plain.7z", "7z", &format_7z},       {"plain.cab", "cab", &format_cab},
        {"one.xz", "xz", &format_xz},         {"two.xz", "xz", &format_xz},
        {"plain.arj", "arj", &format_arj},    {"set.par2", "par2", &format_par2},
        {"plain.iso", "iso", &format_iso},    {"fixed.vdi", "vdi", &format_vdi},
    };
    for (const archive_case_t &c : cases)
        expect_exact(c);
}

TEST(ArchivesCarve, AnExtFileSystemIsOneFileWhenItsFormatIsOn)
{
    const std::vector<format_enable_t> on = defaults_and(&format_ext2_fs);
    expect_exact({"ext2.img", "ext", &format_ext2_fs}, on.data());
    expect_exact({"ext4.img", "ext", &format_ext2_fs}, on.data());
}

TEST(ArchivesCarve, FilesWithoutAnEndGrowToTheNextFile)
{
    const bytes_t next = media("jpeg-baseline.jpg");
    const archive_case_t cases[] = {
        {"ustar.tar", "tar", &format_tar},        {"gnu.tar", "tar", &format_tar},
        {"plain.tar.gz", "gz", &format_gz},       {"named.gz", "gz", &format_gz},
        {"plain.tar.bz2", "bz2", &format_bz2},    {"plain.lzo", "lzo", &format_lzo},
        {"level2.lzh", "lzh", &format_lzh},       {"level0.lzh", "lzh", &format_lzh},
        {"plain.a", "a", &format_ar},             {"harbour.deb", "deb", &format_ar},
        {"plain.qcow", "cow", &format_cow},       {"plain.qcow2", "cow", &format_cow},
        {"dynamic.vdi", "vdi", &format_vdi},      {"plain.vmdk", "vmdk", &format_vmdk},
    };
    for (const archive_case_t &c : cases) {
        const bytes_t data = archive(c.file);
        filler_layout_t base;
        base.after = next;
        carve_in_each_layout(
            c.file, data, base, nullptr, [&](const carve_result_t &r, uint32_t bs, const filler_layout_t &layout) {
                ASSERT_TRUE(r.accepted);
                EXPECT_EQ(c.extension, r.file.extension);
                EXPECT_EQ(c.format, r.file.descriptor);
                EXPECT_EQ(0u, r.file.expected_size);
                const uint64_t next_start = r.file.start + ((data.size() + bs - 1) / bs + layout.tail_blocks) * bs;
                EXPECT_EQ(next_start - r.file.start, r.file.length);
                ASSERT_EQ(2u, r.all.size());
                EXPECT_EQ("jpg", r.all[1].extension);
                const bytes_t exported = testsupport::exported_bytes(r.image, r.file);
                ASSERT_GE(exported.size(), data.size());
                EXPECT_TRUE(std::equal(data.begin(), data.end(), exported.begin()));
            });
    }
}

} // namespace
