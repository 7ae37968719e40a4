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

namespace {

struct archive_case_t {
    const char *file;
    const char *extension;
    const format_desc_t *format;
};

void expect_exact(const archive_case_t &c)
{
    expect_carved_exactly(c.file, archive(c.file), {c.extension, c.format});
}

TEST(ArchivesCarve, KnownEndsAreExportedExactly)
{
    // By the size in the header, by the last end record or footer, by a walk (a Unix
    // archive's members: plain.a holds a text, which starts nothing inside it).
    const archive_case_t cases[] = {
        {"plain.7z", "7z", &format_7z},       {"plain.cab", "cab", &format_cab},
        {"one.xz", "xz", &format_xz},         {"two.xz", "xz", &format_xz},
        {"plain.arj", "arj", &format_arj},    {"set.par2", "par2", &format_par2},
        {"plain.iso", "iso", &format_iso},    {"fixed.vdi", "vdi", &format_vdi},
        {"dynamic.vdi", "vdi", &format_vdi},  {"plain.vmdk", "vmdk", &format_vmdk},
        {"plain.qcow2", "cow", &format_cow},  {"plain.a", "a", &format_ar},
        {"harbour.deb", "deb", &format_ar},
    };
    for (const archive_case_t &c : cases)
        expect_exact(c);
}

TEST(ArchivesCarve, AnExtFileSystemIsOneFileWhenItsFormatIsOn)
{
    const std::vector<format_enable_t> on = defaults_and(&format_ext2_fs);
    // (The ext4 image's size from its superblock is checked by the header tests.) Its
    // directory blocks are listed as well, inside it.
    expect_carved_exactly("ext2.img", archive("ext2.img"),
                          carve_expect_t("ext", &format_ext2_fs).holding_others(), on.data());
}

TEST(ArchivesCarve, FilesWithoutAnEndGrowToTheNextFile)
{
    // (tar, gzip, bzip2, lzop, LHA and Unix archives end where their structure does:
    // structure_ends_test.cpp.)
    const archive_case_t cases[] = {
        {"plain.qcow", "cow", &format_cow},
    };
    for (const archive_case_t &c : cases)
        expect_runs_to_next_file(c.file, archive(c.file), {c.extension, c.format});
}

} // namespace

namespace {

// Hand-built files of formats no Debian program writes, after their published layouts:
// content bytes from a fixed pattern, with no stray end marker in them.
bytes_t pattern(size_t n, uint8_t seed)
{
    bytes_t b(n);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        b[i] = uint8_t((x >> 16) | 0x01); // never zero: no stray zero-padded marker
    }
    return b;
}

bytes_t bkf_backup()
{
    bytes_t b = pattern(6000, 2);
    put(b, 0, "TAPE");
    put_le16(b, 8, 1024);
    put(b, 20, bytes_t(8, 0));
    put(b, 36, bytes_t(4, 0));
    b[48] = 1;
    put(b, 5000 - 1024, "SFMB");
    return b.size() == 6000 ? bytes_t(b.begin(), b.begin() + 5000) : b;
}

bytes_t e01_segment_file(const char *closing)
{
    bytes_t b = pattern(7000, 3);
    put(b, 0, bytes_t{'E', 'V', 'F', 0x09, 0x0D, 0x0A, 0xFF, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00});
    bytes_t type(16, 0);
    memcpy(type.data(), closing, strlen(closing));
    put(b, 7000 - 76, type);
    return b;
}

bytes_t spf_image()
{
    bytes_t b = pattern(10 * 512, 4);
    put(b, 0, bytes_t{'S', 'P', 'F', 'I', 0x00, 0x02, 0x00, 0x00, 0x41, 0x00, 0x00, 0x00});
    std::fill(b.begin() + 9 * 512 + 8, b.end(), 0);
    return b;
}

bytes_t tib_image()
{
    bytes_t b = pattern(12 * 512, 5);
    put(b, 0, bytes_t{0xCE, 0x24, 0xB9, 0xA2, 0x20, 0x00, 0x00});
    put(b, b.size() - 7, bytes_t{0x00, 0x00, 0x20, 0xA2, 0xB9, 0x24, 0xCE});
    return b;
}

bytes_t bac_volume()
{
    bytes_t b;
    for (uint32_t length : {2000u, 5000u, 700u}) {
        bytes_t block = pattern(length, uint8_t(length));
        put(block, 0, bytes_t(4, 0));
        put_be32(block, 4, length);
        put(block, 8, bytes_t(4, 0));
        put(block, 12, "BB02");
        put(b, b.size(), block);
    }
    return b;
}

bytes_t mig_backup()
{
    bytes_t b = pattern(52, 6);
    put(b, 0, bytes_t{'1', 'g', 'i', 'M', 0x02, 0x00, 0x00, 0x00});
    for (uint32_t length : {1500u, 4000u}) {
        bytes_t record = pattern(24 + length, uint8_t(length));
        put(record, 0, "MRTS");
        put_le32(record, 8, length);
        put(b, b.size(), record);
    }
    put(b, b.size(), "DONEDONE");
    return b;
}

bytes_t arj_sized()
{
    bytes_t b = pattern(4321, 7);
    put(b, 0, {0x60, 0xEA, 30, 0, 30, 11, 1, 0, 0x40, 0, 2});
    put_le32(b, 20, 4321);
    return b;
}

TEST(ArchivesCarve, HandBuiltFilesEndAtTheirFooterWalkOrSize)
{
    const struct {
        const char *what;
        bytes_t data;
        const char *extension;
        const format_desc_t *format;
    } cases[] = {
        {"bkf SFMB + 1020", bkf_backup(), "bkf", &format_bkf},
        {"e01 next", e01_segment_file("next"), "E01", &format_e01},
        {"e01 done", e01_segment_file("done"), "E01", &format_e01},
        {"spf closing unit", spf_image(), "spf", &format_spf},
        {"tib end marker", tib_image(), "tib", &format_tib},
        {"bac blocks", bac_volume(), "bac", &format_bac},
        {"mig records", mig_backup(), "mig", &format_mig},
        {"arj size", arj_sized(), "arj", &format_arj},
    };
    for (const auto &c : cases)
        expect_carved_exactly(c.what, c.data, {c.extension, c.format});
}

} // namespace

namespace {

// A hand-built head followed by content bytes.
bytes_t headed(std::initializer_list<std::pair<size_t, bytes_t>> fields, size_t size = 3000)
{
    bytes_t b = pattern(size, 9);
    for (const auto &[at, bytes] : fields)
        put(b, at, bytes);
    return b;
}

bytes_t text(const char *s)
{
    return bytes_t(s, s + strlen(s));
}

TEST(ArchivesCarve, HandBuiltFilesWithoutAnEndGrowToTheNextFile)
{
    const struct {
        const char *what;
        bytes_t data;
        const char *extension;
        const format_desc_t *format;
    } cases[] = {
        {"StuffIt", headed({{0, text("StuffIt (c)1997")}}), "sit", &format_sit},
        {"SymBackup", headed({{0, text("SymBakUp  1.0\n\x1a\x01")}}), "fbf", &format_fbf},
        {"SunPCI", headed({{12, text("SPCI")}}), "diskimage", &format_diskimage},
        {"sparse image", headed({{0, text("encrcdsa")}}), "sparseimage", &format_sparseimage},
        {"Ghost", headed({{0, {0xFE, 0xEF, 0x01}}, {8, {0x01, 0x01, 0, 0, 0, 0, 0, 0}}}), "gho", &format_gho},
        {"COWD", headed({{0, {'C', 'O', 'W', 'D', 1, 0, 0, 0}}}), "vmdk", &format_vmdk},
        {"v2i", headed({{0, text("$CAN")}, {20, {0x13, 0x04, 0x08, 0x00}}}), "v2i", &format_v2i},
        {"tib B4 6E", headed({{0, {0xB4, 0x6E, 0x68, 0x44}}}), "tib", &format_tib},
    };
    for (const auto &c : cases)
        expect_runs_to_next_file(c.what, c.data, {c.extension, c.format});
}

} // namespace
