// The archive, package and backup modules' header checks on real archives and hand-built heads (the
// cases real programs can't make: damaged, hostile, or from programs Debian lacks),
// their final checks on written copies and their renames in a scratch folder.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/carve/tar_header.h"
#include "file_recovery/formats/archives.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/tables/table_gpt.h"
#include "formats_test_util.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <string>

using namespace fmttest;

namespace {

using outcome_t = testsupport::header_outcome_t;

// Runs one header check on head at offset 0 with the given block size and buffer length, and
// returns what it decided. With in_progress given, the head is checked as if met inside a file of
// that format; the tar and PAR2 cases use this to show that a header inside its own kind starts
// nothing.
outcome_t run(header_check_t hc, const bytes_t &head, const format_desc_t *in_progress = nullptr,
              uint32_t blocksize = 512, size_t buffer = 65536)
{
    Record cur;
    if (in_progress != nullptr)
        cur.of(in_progress);
    return testsupport::run_header_check(hc, head, cur.f, 0, blocksize, buffer);
}

// b grown with zeros to n bytes.
bytes_t sized(bytes_t b, size_t n)
{
    b.resize(n, 0);
    return b;
}

// Hand-built heads.
bytes_t tar_head(const std::string &magic)
{
    // A 512-byte zero record with a name at 0 and the magic at 257. The bytes after the magic stay
    // zero.
    bytes_t b(512, 0);
    put(b, 0, "member.txt");
    put(b, 257, magic);
    b.push_back(0);
    b.resize(512);
    return b;
}

bytes_t gz_head(uint8_t flags, const bytes_t &after = {})
{
    // gzip magic 1F 8B, method 8, the flags byte, the stamp 0x40302010 stored little-endian as 10
    // 20 30 40, extra flags 0 and OS 3. Any optional fields go after these 10 bytes.
    bytes_t b = {0x1F, 0x8B, 0x08, flags, 0x10, 0x20, 0x30, 0x40, 0x00, 0x03};
    b.insert(b.end(), after.begin(), after.end());
    return b;
}

bytes_t sevenzip_head(uint8_t major, uint64_t offset, uint64_t size)
{
    // A 32-byte 7z start header: the signature, version major and minor 4, then the next-header
    // offset at 12 and size at 20, both little-endian. The accepted case expects 32 + 1000 + 100 =
    // 1132 bytes. An offset of UINT64_MAX - 20 plus 8 wraps and is refused.
    bytes_t b = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, major, 4};
    b.resize(32, 0);
    for (int i = 0; i < 8; i++) {
        b[12 + i] = uint8_t(offset >> (8 * i));
        b[20 + i] = uint8_t(size >> (8 * i));
    }
    return b;
}

bytes_t lzh_head(uint8_t level, uint8_t size_byte, uint8_t attribute, const std::string &name = "tide.txt")
{
    // Byte 0 is the size byte, "-lh5-" is at 2, the attribute at 19, the level at 20, and the name
    // length at 21 with the name at 22. With the default 8-character name, level 0 accepts a size
    // byte of 30 and refuses 31.
    bytes_t b(22, 0);
    b[0] = size_byte;
    put(b, 2, "-lh5-");
    b[19] = attribute;
    b[20] = level;
    b[21] = uint8_t(name.size());
    put(b, 22, name);
    return b;
}

bytes_t arj_head(uint8_t flags, uint32_t size, uint8_t version = 11, uint8_t needed = 1, uint8_t type = 2)
{
    // ARJ magic 60 EA, a 30 at 2, then the version at 5, the version needed at 6, flags at 8 and
    // type at 10. Type 2 is accepted and type 1 is refused as a file header. The size is at 20.
    // Each stamp keeps the date in its high 16 bits and the time in its low 16 bits, with seconds
    // halved: 40 s becomes 20 and 6 s becomes 3.
    bytes_t b(40, 0);
    put(b, 0, {0x60, 0xEA});
    put_le16(b, 2, 30);
    b[5] = version;
    b[6] = needed;
    b[8] = flags;
    b[10] = type;
    // 2020-09-13 12:26:40 and a later 2021-01-02 03:04:06, DOS stamps.
    put_le32(b, 12, uint32_t((((2020 - 1980) << 9) | (9 << 5) | 13) << 16 | ((12 << 11) | (26 << 5) | 20)));
    put_le32(b, 16, uint32_t((((2021 - 1980) << 9) | (1 << 5) | 2) << 16 | ((3 << 11) | (4 << 5) | 3)));
    put_le32(b, 20, size);
    return b;
}

bytes_t rpm_head(uint16_t type, uint16_t signature, const std::string &name)
{
    // RPM magic and version 3.0, the type as a big-endian 16-bit value at 6, the name at 10 and
    // the signature type at 78. A type of 2, a signature type of 3 or an empty name makes the
    // check refuse.
    bytes_t b(96, 0);
    put(b, 0, {0xED, 0xAB, 0xEE, 0xDB, 0x03, 0x00});
    put_be16(b, 6, type);
    put(b, 10, name);
    put_be16(b, 78, signature);
    return b;
}

bytes_t par2_packet(uint64_t length, const bytes_t &type = bytes_t(16, 'x'), const std::string &body = "")
{
    // The buffer is made at least 64 bytes so the magic, the length (little-endian at 8) and the
    // type (16 bytes at 48) always fit. It is then cut to exactly length bytes, which also trims a
    // body that runs past it.
    bytes_t b(length < 64 ? 64 : length, 0);
    put(b, 0, bytes_t{'P', 'A', 'R', '2', 0, 'P', 'K', 'T'});
    for (int i = 0; i < 8; i++)
        b[8 + i] = uint8_t(length >> (8 * i));
    put(b, 48, type);
    put(b, 64, body);
    b.resize(length);
    return b;
}

bytes_t wim_head(uint32_t header, std::initializer_list<std::pair<uint64_t, uint64_t>> resources)
{
    // A 208-byte WIM head with the header size at 8 and up to four resource entries at 48, 72, 96
    // and 124. Each entry holds a size whose high word is masked to 24 bits, followed by a 64-bit
    // offset. The expected size is the furthest offset + size, never below 208. In "wim resources"
    // this is 0x100000000 + 16 = 0x100000010, beating 5000 + 1000 and 90000 + 0. An entry whose
    // sum wraps leaves it at 208.
    bytes_t b(208, 0);
    put(b, 0, bytes_t{'M', 'S', 'W', 'I', 'M', 0, 0, 0});
    put_le32(b, 8, header);
    const size_t at[] = {48, 72, 96, 124};
    size_t i = 0;
    for (const auto &[size, offset] : resources) {
        put_le32(b, at[i], uint32_t(size));
        put_le32(b, at[i] + 4, uint32_t(size >> 32) & 0xFFFFFF);
        put_le32(b, at[i] + 8, uint32_t(offset));
        put_le32(b, at[i] + 12, uint32_t(offset >> 32));
        i++;
    }
    return b;
}

TEST(ArchiveHeaders, AcceptedAndRefusedHeads)
{
    using Case = testsupport::head_case_t;
    // A header size of 31 at 2 and type 0 at 4. Each ACE case adds "**ACE**" at 7, and the refused
    // ones change the size to 2 or the type to 1.
    const bytes_t ace_ok = with(bytes_t(40, 0), 2, {31, 0, 0});
    // Each case gives the head, whether it is accepted, the extension, and the expected size (0
    // when none is set). The cabinet size 0x1000 at byte 8 gives 4096, and its version bytes at 24
    // (minor 3, major 1) are accepted where 1.2 is refused.
    const Case cases[] = {
        {"tar posix", header_check_tar, tar_head("ustar"), true, "tar", 0},
        {"tar gnu", header_check_tar, tar_head("ustar  "), true, "tar", 0},
        {"gzip plain", header_check_gz, gz_head(0), true, "gz", 0},
        {"gzip flag 0x20", header_check_gz, gz_head(0x20), false, "", 0},
        {"gzip name", header_check_gz, gz_head(0x08, {'a', '.', 't', 'x', 't', 0}), true, "gz", 0},
        {"gzip extra", header_check_gz, gz_head(0x04, {4, 0, 1, 2, 3, 4}), true, "gz", 0},
        {"bzip2", header_check_bz2, bytes_t{'B', 'Z', 'h', '9', '1', 'A', 'Y', '&', 'S', 'Y'}, true, "bz2", 0},
        {"bzip2 damaged block magic", header_check_bz2, bytes_t{'B', 'Z', 'h', '9', '1', 'A', 'Y', '&', 'S', 'X'},
         false, "", 0},
        {"7z 1000 + 100", header_check_7z, sevenzip_head(0, 1000, 100), true, "7z", 1132},
        {"7z version 1", header_check_7z, sevenzip_head(1, 1000, 100), false, "", 0},
        {"7z next header size 0", header_check_7z, sevenzip_head(0, 1000, 0), false, "", 0},
        {"7z wrapping sum", header_check_7z, sevenzip_head(0, UINT64_MAX - 20, 8), false, "", 0},
        {"cab", header_check_cab,
         with(with(bytes_t(36, 0), 0, {'M', 'S', 'C', 'F', 0, 0, 0, 0, 0x00, 0x10}), 24, {3, 1}), true, "cab", 4096},
        {"cab version 1.2", header_check_cab,
         with(with(bytes_t(36, 0), 0, {'M', 'S', 'C', 'F', 0, 0, 0, 0, 0x00, 0x10}), 24, {2, 1}), false, "", 0},
        {"cab size 35", header_check_cab,
         with(with(bytes_t(36, 0), 0, {'M', 'S', 'C', 'F', 0, 0, 0, 0, 35}), 24, {3, 1}), false, "", 0},
        {"lzh level 0", header_check_lzh, lzh_head(0, 30, 0), true, "lzh", 0},
        {"lzh level 0 bad size", header_check_lzh, lzh_head(0, 31, 0), false, "", 0},
        {"lzh level 1", header_check_lzh, lzh_head(1, 0, 0x20), true, "lzh", 0},
        {"lzh level 1 attribute", header_check_lzh, lzh_head(1, 0, 0x21), false, "", 0},
        {"lzh level 2", header_check_lzh, lzh_head(2, 0, 0), true, "lzh", 0},
        {"lzh level 3", header_check_lzh, lzh_head(3, 0, 0x20), false, "", 0},
        {"arj sized", header_check_arj, arj_head(0x40, 5000), true, "arj", 5000},
        {"arj size 34", header_check_arj, arj_head(0x40, 34), false, "", 0},
        {"arj unsized", header_check_arj, arj_head(0, 0), true, "arj", 0},
        {"arj garbled", header_check_arj, arj_head(0x01, 0), false, "", 0},
        {"arj version 13", header_check_arj, arj_head(0, 0, 13, 1), false, "", 0},
        {"arj needs more than it is", header_check_arj, arj_head(0, 0, 5, 6), false, "", 0},
        {"arj file header", header_check_arj, arj_head(0, 0, 11, 1, 1), false, "", 0},
        {"rpm", header_check_rpm, archive("plain.rpm"), true, "rpm", 0},
        {"rpm type 2", header_check_rpm, rpm_head(2, 5, "harbour"), false, "", 0},
        {"rpm signature 3", header_check_rpm, rpm_head(1, 3, "harbour"), false, "", 0},
        {"rpm no name", header_check_rpm, rpm_head(1, 1, ""), false, "", 0},
        {"par2", header_check_par2, par2_packet(128), true, "par2", 0},
        {"par2 length not a multiple of 4", header_check_par2, par2_packet(130), false, "", 0},
        {"ace", header_check_ace, with(ace_ok, 7, {'*', '*', 'A', 'C', 'E', '*', '*'}), true, "ace", 0},
        {"ace header size 2", header_check_ace, with(with(ace_ok, 2, {2}), 7, {'*', '*', 'A', 'C', 'E', '*', '*'}),
         false, "", 0},
        {"ace header type 1", header_check_ace, with(with(ace_ok, 4, {1}), 7, {'*', '*', 'A', 'C', 'E', '*', '*'}),
         false, "", 0},
        {"dar", header_check_dar, archive("plain.1.dar"), true, "dar", 0},
        {"dar flags", header_check_dar, with(sized(bytes_t{0, 0, 0, 0x7B}, 64), 14, {'X', 'S'}), false, "", 0},
        {"wim sizes 0", header_check_wim, wim_head(208, {}), true, "wim", 208},
        {"wim header below 208", header_check_wim, wim_head(200, {}), false, "", 0},
        {"wim resources", header_check_wim, wim_head(208, {{1000, 5000}, {0, 90000}, {0x100000000ull, 16}}), true,
         "wim", 0x100000010ull},
        {"wim wrapping resource", header_check_wim, wim_head(208, {{0xFFFFFFFFFFFFull, UINT64_MAX - 10}}), true, "wim",
         208},
        {"dump", header_check_dump, archive("plain.dump"), true, "dump", 0},
        {"dump record type 2", header_check_dump, with(with(bytes_t(32, 0), 0, {2}), 24, {0x6C, 0xEA}), false, "", 0},
        {"v2i", header_check_v2i, with(sized(bytes_t{'$', 'C', 'A', 'N'}, 64), 20, {0x13, 0x04, 0x08, 0x00}), true,
         "v2i", 0},
        {"v2i other kind", header_check_v2i, with(sized(bytes_t{'$', 'C', 'A', 'N'}, 64), 20, {0x13, 0x04, 0x09, 0x00}),
         false, "", 0},
        {"mig", header_check_mig, with(sized(bytes_t{'1', 'g', 'i', 'M', 2, 0, 0, 0}, 64), 52, {'M', 'R', 'T', 'S'}),
         true, "mig", 52},
        {"mig no record", header_check_mig,
         with(sized(bytes_t{'1', 'g', 'i', 'M', 2, 0, 0, 0}, 64), 52, {'M', 'R', 'T', 'X'}), false, "", 0},
    };
    // expect_head_case compares the check's outcome with the acceptance, extension and size each
    // case gives.
    for (const Case &c : cases)
        testsupport::expect_head_case(c);
}

TEST(ArchiveHeaders, RealArchivesAreAcceptedAtTheirSignature)
{
    struct Case {
        const char *file;
        header_check_t hc;
        const char *extension;
    } cases[] = {
        {"ustar.tar", header_check_tar, "tar"},   {"gnu.tar", header_check_tar, "tar"},
        {"plain.tar.gz", header_check_gz, "gz"},  {"named.gz", header_check_gz, "gz"},
        {"plain.tar.bz2", header_check_bz2, "bz2"}, {"one.xz", header_check_xz, "xz"},
        {"plain.lzo", header_check_lzo, "lzo"},   {"plain.7z", header_check_7z, "7z"},
        {"plain.arj", header_check_arj, "arj"},   {"level2.lzh", header_check_lzh, "lzh"},
        {"level0.lzh", header_check_lzh, "lzh"},  {"plain.cab", header_check_cab, "cab"},
        {"plain.a", header_check_ar, "a"},        {"harbour.deb", header_check_ar, "deb"},
        {"set.par2", header_check_par2, "par2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        // Whole fixture archives, checked with the default 512-byte block and 64 KiB buffer.
        const outcome_t o = run(c.hc, archive(c.file));
        EXPECT_TRUE(o.accepted);
        EXPECT_EQ(c.extension, o.extension);
    }
}

// The record with its checksum written as the archivers write it: six octal digits, a
// NUL and a space; the bytes summed unsigned, or signed as some archivers sum them.
bytes_t with_tar_checksum(bytes_t b, bool signed_sum = false)
{
    // The checksum field is summed as eight spaces, as tar requires, then written as six octal
    // digits, a NUL and a space. Summed signed, every byte of 0x80 or more counts negative, so a
    // UTF-8 name gives a different sum.
    put(b, 148, "        ");
    int sum = 0;
    for (size_t i = 0; i < 512; i++)
        sum += signed_sum ? int(int8_t(b[i])) : int(b[i]);
    char digits[8];
    snprintf(digits, sizeof(digits), "%06o", unsigned(sum));
    put(b, 148, std::string(digits, 6));
    put(b, 154, {0, ' '});
    return b;
}

// The first record of GNU tar's old-format archive with a field changed, the checksum
// made to hold again.
bytes_t v7_with(size_t at, const std::string &field)
{
    // Only the first 512-byte record of the fixture is kept.
    bytes_t b = fixture_file("variants", "v7.tar.gz");
    b.resize(512);
    put(b, at, field);
    return with_tar_checksum(b);
}

TEST(ArchiveHeaders, OldTarHeadersAreKnownByTheirFieldsAndChecksum)
{
    const bytes_t v7 = v7_with(0, "harbour/");
    bytes_t checksum_off = v7;
    // The last digit one off, still octal.
    checksum_off[153] = checksum_off[153] == '7' ? '6' : uint8_t(checksum_off[153] + 1);
    // A name in UTF-8, its bytes summed signed.
    const bytes_t utf8_name = v7_with(0, "h\xC3\xA4" "fen/");
    const bytes_t signed_sum = with_tar_checksum(utf8_name, true);
    // The two sums must differ, or the signed case would test nothing new.
    ASSERT_NE(utf8_name, signed_sum);
    const struct {
        const char *what;
        bytes_t head;
        bool accepted;
    } cases[] = {
        {"GNU tar --format=v7", v7, true},
        {"name in UTF-8", utf8_name, true},
        {"name in UTF-8, checksum summed signed", signed_sum, true},
        {"checksum one off", checksum_off, false},
        {"no name", v7_with(0, std::string(100, '\0')), false},
        {"a control byte in the name", v7_with(0, "har\x01" "bour/"), false},
        {"a control byte in the link name", v7_with(157, "\x7F"), false},
        {"mode of an 8", v7_with(100, "0000785"), false},
        {"owner not ended", v7_with(108, "0000000x"), false},
        {"size with a letter", v7_with(124, "0000000001a"), false},
        {"no time", v7_with(136, std::string(12, '\0')), false},
        {"type of a long name", v7_with(156, "L"), false},
        {"type x", v7_with(156, "x"), false},
        {"type 7", v7_with(156, "7"), true},
        {"type NUL", v7_with(156, std::string(1, '\0')), true},
        {"zero record", bytes_t(512, 0), false},
    };
    // tar_v7_header, header_check_tar with nothing in progress and tar_record_is_header must agree
    // on every record, while inside a tar none of them starts a file.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.accepted, tar_v7_header(c.head.data()));
        EXPECT_EQ(c.accepted, run(header_check_tar, c.head).accepted);
        // Inside a tar it starts nothing, but the header search still knows it.
        EXPECT_FALSE(run(header_check_tar, c.head, &format_tar).accepted);
        EXPECT_EQ(c.accepted, tar_record_is_header(c.head.data()));
    }
}

TEST(ArchiveHeaders, TarInsideTarStartsNothingAndAgreesWithTheHeaderSearch)
{
    // "ustaR" is not a tar magic; whatever the search makes of it, the check must say the same.
    for (const char *magic : {"ustar", "ustar  ", "ustaR"}) {
        SCOPED_TRACE(magic);
        const bytes_t head = tar_head(magic);
        EXPECT_EQ(tar_record_is_header(head.data()), run(header_check_tar, head).accepted);
        EXPECT_FALSE(run(header_check_tar, head, &format_tar).accepted);
    }
    // Being inside a gzip file does not stop a tar from starting.
    EXPECT_TRUE(run(header_check_tar, tar_head("ustar"), &format_gz).accepted);
}

TEST(ArchiveHeaders, InProgressAndRecordFields)
{
    // PAR2 inside PAR2 starts nothing; its packet length sets the least size.
    EXPECT_FALSE(run(header_check_par2, par2_packet(128), &format_par2).accepted);
    const outcome_t par2 = run(header_check_par2, par2_packet(128));
    // The minimum size is the packet's 128 bytes plus 64.
    EXPECT_EQ(128u + 64, par2.min_size);
    EXPECT_TRUE(par2.has_block_check && par2.has_rename);
    // With a block size of 8, no block check is set.
    EXPECT_FALSE(run(header_check_par2, par2_packet(128), nullptr, 8).has_block_check);
    // RAR: the end block is followed only while the headers are clear.
    bytes_t rar = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00, 0xCF, 0x90, 0x73, 0x00, 0x00, 13, 0};
    EXPECT_TRUE(run(header_check_rar, rar).has_final_check);
    EXPECT_EQ(70u, run(header_check_rar, rar).min_size);
    // Setting 0x80 at byte 10 marks the headers encrypted. The head is still accepted, but no end
    // is looked for, by either the final or the block check.
    rar[10] = 0x80;
    const outcome_t encrypted = run(header_check_rar, rar);
    EXPECT_TRUE(encrypted.accepted);
    EXPECT_FALSE(encrypted.has_final_check || encrypted.has_block_check);
    // gzip: a name that runs to the buffer's end makes the header as long as the buffer.
    bytes_t runaway = gz_head(0x08);
    runaway.resize(512, 'n');
    // The name never ends within the 512-byte buffer, so the head is refused; the same name with
    // its NUL is accepted.
    EXPECT_FALSE(run(header_check_gz, runaway, nullptr, 512, 512).accepted);
    EXPECT_TRUE(run(header_check_gz, gz_head(0x08, {'n', 0}), nullptr, 512, 512).accepted);
    // A header of 512 bytes or more is refused however large the buffer.
    bytes_t long_name = gz_head(0x08, bytes_t(600, 'n'));
    long_name.push_back(0);
    EXPECT_FALSE(run(header_check_gz, long_name).accepted);
    // Nothing to scan: the flags ask for a name past a buffer of 12 bytes.
    EXPECT_FALSE(run(header_check_gz, gz_head(0x1C, {0xFF, 0xFF}), nullptr, 512, 12).accepted);
    EXPECT_EQ(0x40302010u, run(header_check_gz, gz_head(0)).time);
    EXPECT_EQ(22u, run(header_check_gz, gz_head(0)).min_size);
}

TEST(ArchiveHeaders, ArjTimeIsTheLaterDosStamp)
{
    // UtcZone pins the zone so the DOS stamp and utc() agree.
    UtcZone utc_zone;
    EXPECT_EQ(utc(2021, 1, 2, 3, 4, 6), run(header_check_arj, arj_head(0, 0)).time);
}

TEST(ArchiveHeaders, DebianPackageOrUnixArchive)
{
    // 68 bytes: the "!<arch>\n" magic, then a 60-byte member header whose "`\n" terminator sits at
    // 66. A first member named "debian-binary" makes the archive a package.
    bytes_t a(68, ' ');
    put(a, 0, "!<arch>\n");
    put(a, 66, "`\n");
    bytes_t deb = a;
    put(deb, 8, "debian-binary");
    put(a, 8, "tide.o/");
    EXPECT_EQ("a", run(header_check_ar, a).extension);
    EXPECT_EQ("deb", run(header_check_ar, deb).extension);
    // A terminator of "` " instead of "`\n" is refused.
    EXPECT_FALSE(run(header_check_ar, with(a, 66, {'`', ' '})).accepted);
}

// --- Block checks: footers tracked, chains walked ------------------------------------

TEST(ArchiveBlockChecks, XzEndsAfterTheLastSoundStreamFooterOnly)
{
    const bytes_t one = archive("one.xz");
    const bytes_t two = archive("two.xz");
    for (uint32_t bs : {512u, 4096u}) {
        SCOPED_TRACE(bs);
        for (const bytes_t *data : {&one, &two}) {
            bytes_t filled = *data;
            // "YZ" in what follows, with no sound footer before it.
            filled.resize(data->size() + 3000, 0x11);
            put(filled, data->size() + 1000, "YZ");
            Record r(bs);
            ASSERT_EQ(1, check(header_check_xz, filled, r.f, r.f));
            feed(filled, r.f, bs);
            EXPECT_EQ(data->size(), r->expected_size);
        }
    }
    // A footer whose CRC doesn't cover it is no end.
    bytes_t footer = {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 'Y', 'Z'};
    EXPECT_FALSE(xz_stream_footer_valid(footer.data(), nullptr));
    // The footer's CRC32 covers bytes 4 to 9 (the backward size and flags) and is stored
    // little-endian at 0.
    const uint32_t crc = gpt_crc32(footer.data() + 4, 6);
    put_le32(footer, 0, crc);
    EXPECT_TRUE(xz_stream_footer_valid(footer.data(), nullptr));
    const uint8_t other_flags[] = {0, 4};
    // When flags are given, the footer's flags must equal them, so {0, 4} against the footer's {0,
    // 1} fails.
    EXPECT_FALSE(xz_stream_footer_valid(footer.data(), other_flags));
}

TEST(ArchiveBlockChecks, Par2AndMigChainsEndAtTheFirstBrokenRecord)
{
    // Three packets (128 + 200 + 64 = 392 bytes), then 0x55 filler. The walk stops at the first
    // byte that isn't a packet.
    bytes_t set = par2_packet(128);
    put(set, set.size(), par2_packet(200));
    put(set, set.size(), par2_packet(64));
    bytes_t trailing = set;
    trailing.resize(set.size() + 1500, 0x55);
    for (uint32_t bs : {512u, 4096u}) {
        Record r(bs);
        ASSERT_EQ(1, check(header_check_par2, trailing, r.f, r.f));
        EXPECT_EQ(DC_STOP, feed(trailing, r.f, bs));
        EXPECT_EQ(set.size(), r->expected_size);
    }
    // A packet whose length would wrap the cursor stops the walk where it is.
    bytes_t hostile = par2_packet(128);
    put(hostile, 128, par2_packet(64));
    // The second packet's length becomes 0xFFFFFFFFFFFFFFFC, which would wrap the cursor, so the
    // end stays at 128.
    put(hostile, 128 + 8, {0xFC, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    Record h(512);
    ASSERT_EQ(1, check(header_check_par2, hostile, h.f, h.f));
    EXPECT_EQ(DC_STOP, feed(hostile, h.f, 512));
    EXPECT_EQ(128u, h->expected_size);

    // mig: records from 52, the breaking one ends the file 8 bytes in.
    bytes_t mig(52, 0);
    put(mig, 0, bytes_t{'1', 'g', 'i', 'M', 2, 0, 0, 0});
    for (uint32_t length : {100u, 3000u, 0u}) {
        const size_t at = mig.size();
        put(mig, at, "MRTS");
        put_le32(mig, at + 8, length);
        mig.resize(at + 24 + length, 0x33);
    }
    // The records run 52 → 176 → 3200 → 3224. "ENDSENDS" follows them, so the end is 3224 + 8 =
    // 3232.
    const size_t end = mig.size() + 8;
    put(mig, mig.size(), "ENDSENDS");
    bytes_t mig_filled = mig;
    mig_filled.resize(mig.size() + 5000, 0x44);
    for (uint32_t bs : {512u, 4096u}) {
        Record r(bs);
        ASSERT_EQ(1, check(header_check_mig, mig_filled, r.f, r.f));
        EXPECT_EQ(DC_STOP, feed(mig_filled, r.f, bs));
        EXPECT_EQ(end, r->expected_size);
        // The same walk on the written copy.
        Written w(r.f, mig_filled);
        // final_check_mig walks the written copy and must stop at the same 3232 bytes.
        final_check_mig(r.f);
        EXPECT_EQ(end, r->size);
    }
}

// A member of a Unix archive: its header (name, then the number fields as given, the
// size field holding size unless the fields give one) and its data, padded to even.
bytes_t ar_member(const std::string &name, const bytes_t &data, const std::string &numbers = "0           0     0     644     ")
{
    // The name is at 0 and the numbers at 16; the default string's 32 characters fill date, owner,
    // group and mode. The size goes at 48 only when the numbers don't already reach there, and
    // "`\n" is at 58. Odd data gets a '\n' padding byte.
    bytes_t m(60, ' ');
    put(m, 0, name);
    put(m, 16, numbers);
    if (numbers.size() <= 32)
        put(m, 48, std::to_string(data.size()));
    put(m, 58, "`\n");
    put(m, 60, data);
    if (data.size() % 2 != 0)
        m.push_back('\n');
    return m;
}

bytes_t ar_of(std::initializer_list<bytes_t> members)
{
    bytes_t a;
    put(a, 0, "!<arch>\n");
    for (const bytes_t &m : members)
        put(a, a.size(), m);
    return a;
}

TEST(ArchiveBlockChecks, UnixArchivesEndAfterTheirLastMember)
{
    const bytes_t text(1001, 't'), object(3000, 0x7F), word = {'2', '.', '0', '\n'};
    const bytes_t plain = ar_of({ar_member("tide.o/", object), ar_member("notes.txt/", text)});
    // The long-name table leaves its date, owner and mode blank.
    const bytes_t long_names =
        ar_of({ar_member("//", bytes_t(40, 'n'), std::string(32, ' ')), ar_member("/0", object)});
    bytes_t bad_size = plain;
    // 8 bytes of magic + 60 of header + 3000 of object data (even, so no padding) + 48 lands on
    // the second member's size field.
    bad_size[8 + 60 + 3000 + 48] = 'x'; // the second member's size
    bytes_t bad_first = plain;
    bad_first[8 + 48] = 'x';
    // Sizes written after spaces, or with a space among their digits.
    const bytes_t spaced_size =
        ar_of({ar_member("tide.o/", object), ar_member("notes.txt/", text, std::string(32, '0') + " 1001")});
    const bytes_t split_size =
        ar_of({ar_member("tide.o/", object), ar_member("notes.txt/", text, std::string(32, '0') + "10 01")});
    // Where the next member would be: no terminator (the end), or one after fields that
    // aren't numbers.
    bytes_t other_terminator = plain, bad_date = plain;
    // A 60-byte header of spaces with only the '`' is not a header, so the archive ends at
    // plain.size().
    other_terminator.resize(plain.size() + 60, ' ');
    other_terminator[plain.size() + 58] = '`';
    // A header with a proper terminator but "date" in its date field means the walk has lost the
    // members, so no end is set.
    bad_date.resize(plain.size() + 60, ' ');
    put(bad_date, plain.size() + 16, "date");
    put(bad_date, plain.size() + 48, "0");
    put(bad_date, plain.size() + 58, "`\n");
    struct Case {
        const char *what;
        bytes_t archive;
        uint64_t end; // 0: no end
    } cases[] = {
        // The odd member's padding byte belongs to the archive.
        {"an object, then an odd text", plain, plain.size()},
        {"blank number fields", long_names, long_names.size()},
        {"a package's first member", ar_of({ar_member("debian-binary", word)}), 8 + 64},
        {"size after spaces", spaced_size, spaced_size.size()},
        {"a terminator of one byte after it", other_terminator, plain.size()},
        // Headers that don't read: the walk has lost the members.
        {"second size not a number", bad_size, 0},
        {"first size not a number", bad_first, 0},
        {"size with a space inside", split_size, 0},
        {"a header of no date after it", bad_date, 0},
    };
    for (const Case &c : cases) {
        for (uint8_t filler : {uint8_t{0}, uint8_t{0x55}}) {
            for (uint32_t bs : {512u, 4096u}) {
                SCOPED_TRACE(std::string(c.what) + " @" + std::to_string(bs) + " filler " + std::to_string(filler));
                bytes_t filled = c.archive;
                // Three blocks of filler follow, so the block check sees past the archive's end.
                // An end found gives DC_STOP, with nothing held inside (inside_end 0).
                filled.resize(c.archive.size() + 3 * bs, filler);
                Record r(bs);
                ASSERT_EQ(1, check(header_check_ar, filled, r.f, r.f));
                const int result = feed(filled, r.f, bs);
                EXPECT_EQ(c.end != 0 ? DC_STOP : DC_CONTINUE, result);
                EXPECT_EQ(c.end, r->expected_size);
                EXPECT_EQ(0u, r->inside_end);
            }
        }
    }
}

TEST(ArchiveBlockChecks, AUnixArchiveHoldsTheBlocksOfItsMembers)
{
    // A member of 9999999999 bytes: the walk holds every block up to its end (and its
    // padding byte), and its cursor doesn't wrap.
    const bytes_t huge = ar_of({ar_member("big/", bytes_t(100, 1), "0           0     0     644     9999999999")});
    Record r(512);
    ASSERT_EQ(1, check(header_check_ar, huge, r.f, r.f));
    EXPECT_EQ(DC_CONTINUE, feed(huge, r.f, 512));
    EXPECT_EQ(8u + 60 + 10000000000u, r->inside_end);

    // Members one block each: the hold reaches the next member's header, whose block is
    // searched (the archive may end there).
    const bytes_t blocks = ar_of({ar_member("a/", bytes_t(444, 'a')), ar_member("b/", bytes_t(444, 'b'))});
    Record b(512);
    ASSERT_EQ(1, check(header_check_ar, blocks, b.f, b.f));
    bytes_t window(1024, 0);
    // The window is 1024 bytes with the archive's first block in its upper half.
    std::copy(blocks.begin(), blocks.begin() + 512, window.begin() + 512);
    EXPECT_EQ(DC_CONTINUE, b->block_check(window.data(), 1024, b.f));
    EXPECT_EQ(512u, b->inside_end);
    // The next block holds that header: the hold moves on to the one after it.
    b->size = 512;
    ASSERT_EQ(1016u, blocks.size());
    std::copy(blocks.begin(), blocks.end(), window.begin());
    EXPECT_EQ(DC_CONTINUE, b->block_check(window.data(), 1024, b.f));
    EXPECT_EQ(1016u, b->inside_end);

    // Blocks the file skipped took the next header: the walk gives up, holding nothing.
    b->size = 4096;
    EXPECT_EQ(DC_CONTINUE, b->block_check(window.data(), 1024, b.f));
    EXPECT_EQ(0u, b->inside_end);
    EXPECT_EQ(0u, b->expected_size);
}

// --- Final checks on written copies ---------------------------------------------

TEST(ArchiveFinalChecks, FootersCutTheWrittenCopy)
{
    struct Case {
        const char *what;
        final_check_t fc;
        bytes_t data;
        uint64_t size; // after the check
    };
    bytes_t arj = arj_head(0, 0);
    arj.resize(300, 0x61);
    // An end header with a basic size of 0 at 200 cuts the copy to 204 bytes.
    put(arj, 200, {0x60, 0xEA, 0x00, 0x00});
    bytes_t rar = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
    rar.resize(400, 0x62);
    // Two RAR end blocks of 7 bytes; the cut follows the last one, at 250 + 7 = 257.
    put(rar, 100, {0xC4, 0x3D, 0x7B, 0x00, 0x40, 0x07, 0x00});
    put(rar, 250, {0xC4, 0x3D, 0x7B, 0x00, 0x40, 0x07, 0x00});
    bytes_t bkf(4000, 0x63);
    put(bkf, 0, "TAPE");
    // SFMB at 1024 gives 1024 + 4 + 1020 = 2048 bytes. Without it the size becomes 0.
    put(bkf, 1024, "SFMB");
    bytes_t no_footer(3000, 0x64);
    put(no_footer, 0, "TAPE");
    const Case cases[] = {
        {"arj end header", final_check_arj, arj, 204},
        {"rar last end block", final_check_rar, rar, 257},
        {"bkf SFMB + 1020", final_check_bkf, bkf, 1024 + 4 + 1020},
        {"bkf without a footer", final_check_bkf, no_footer, 0},
        {"xz real, trailing bytes", final_check_xz, [] {
             bytes_t x = archive("two.xz");
             x.resize(x.size() + 700, 0);
             put(x, x.size() - 100, "YZ");
             return x;
         }(), archive("two.xz").size()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Record r;
        Written w(r.f, c.data);
        c.fc(r.f);
        EXPECT_EQ(c.size, r->size);
    }
}

// One ACE header: CRC-16 of what follows the size field, then that many bytes.
bytes_t ace_header(uint8_t type, uint16_t flags, uint32_t added, const bytes_t &rest, bool good_crc = true)
{
    // The header's CRC-16 is the low 16 bits of crc32_update over the body from 0xFFFFFFFF, with
    // bit 0 flipped for a bad one. The body is the type, flags (16-bit) and added size (32-bit),
    // all little-endian, then rest.
    bytes_t body = {type, uint8_t(flags), uint8_t(flags >> 8), uint8_t(added), uint8_t(added >> 8),
                    uint8_t(added >> 16), uint8_t(added >> 24)};
    body.insert(body.end(), rest.begin(), rest.end());
    const uint16_t crc = uint16_t(crc32_update(body.data(), body.size(), 0xFFFFFFFFu) ^ (good_crc ? 0 : 1));
    bytes_t h(4 + body.size());
    put_le16(h, 0, crc);
    put_le16(h, 2, uint16_t(body.size()));
    put(h, 4, body);
    return h;
}

TEST(ArchiveFinalChecks, AceWalksItsHeadersByTheirCrc)
{
    bytes_t main = ace_header(0, 0, 0, bytes_t{'*', '*', 'A', 'C', 'E', '*', '*', 20, 20});
    // A type-1 header with flag 1 and an added size of 50, so 50 data bytes follow it.
    bytes_t member = ace_header(1, 1, 50, bytes_t(20, 'f'));
    bytes_t archive_bytes = main;
    put(archive_bytes, archive_bytes.size(), member);
    archive_bytes.resize(archive_bytes.size() + 50, 0x70);
    const size_t whole = archive_bytes.size();
    struct Case {
        const char *what;
        bytes_t data;
        uint64_t size;
    } cases[] = {
        {"to the end", archive_bytes, whole},
        {"end header", [&] {
             bytes_t d = archive_bytes;
             // Eleven zero bytes after the archive leave its size unchanged.
             d.resize(whole + 11, 0);
             return d;
         }(), whole},
        {"bad crc", [&] {
             bytes_t d = main;
             put(d, d.size(), ace_header(1, 0, 0, bytes_t(8, 'g'), false));
             return d;
         }(), 0},
        {"unknown type", [&] {
             bytes_t d = main;
             put(d, d.size(), ace_header(9, 0, 0, bytes_t(8, 'g')));
             return d;
         }(), 0},
        {"short head", [&] {
             bytes_t d = main;
             put(d, d.size(), bytes_t{1, 2, 3});
             return d;
         }(), 0},
        {"added size past the end", [&] {
             bytes_t d = main;
             // The walk keeps this 4 + 7 + 8 = 19-byte header and stops there, because its added
             // size reaches past the data.
             put(d, d.size(), ace_header(1, 1, 0xFFFFFFFF, bytes_t(8, 'g')));
             return d;
         }(), main.size() + 19},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Record r;
        Written w(r.f, c.data);
        final_check_ace(r.f);
        EXPECT_EQ(c.size, r->size);
    }
}

// --- Renames on written copies ----------------------------------------------------

TEST(ArchiveRenames, NamesComeFromWhatWasRead)
{
    struct Case {
        const char *what;
        rename_t rename;
        bytes_t data;
        const char *name;
        const char *expected;
    };
    // Flags 0x0C give an extra field of length 2 ("xx") and then the name "quay". The rename skips
    // the extra field to reach the name.
    bytes_t gz_extra = gz_head(0x0C, {2, 0, 'x', 'x', 'q', 'u', 'a', 'y', 0});
    bytes_t par2 = par2_packet(128);
    put(par2, par2.size(),
        par2_packet(136, bytes_t{'P', 'A', 'R', ' ', '2', '.', '0', 0, 'F', 'i', 'l', 'e', 'D', 'e', 's', 'c'},
                    "________________________________________________________harbour.bin"));
    const Case cases[] = {
        {"gz name", rename_gz, gz_head(0x08, {'t', 'i', 'd', 'e', '.', 't', 'x', 't', 0}), "f1.gz", "f1_tide.txt.gz"},
        {"gz name after extra", rename_gz, gz_extra, "f2.gz", "f2_quay.gz"},
        {"gz name cut by the file's end", rename_gz, gz_head(0x08, {'a', 'b', 'c'}), "f3.gz", "f3_abc.gz"},
        {"gz without a name", rename_gz, gz_head(0), "f4.gz", "f4.gz"},
        {"lzh level 0", rename_lzh, lzh_head(0, 30, 0, "anchor.txt"), "f5.lzh", "f5_anchor.lzh"},
        {"lzh name past the end", rename_lzh, [] {
             bytes_t b = lzh_head(0, 30, 0, "gull");
             // A name length of 200 runs past the data, and the rename keeps the "gull" that is
             // there.
             b[21] = 200;
             return b;
         }(), "f6.lzh", "f6_gull.lzh"},
        {"rpm", rename_rpm, rpm_head(0, 5, "harbour-1.0-1"), "f7.bin", "f7_harbour-1.0-1.rpm"},
        {"par2", rename_par2, par2, "f8.par2", "f8_harbour.bin.par2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // renamed returns the set of names left in the scratch folder, so exactly one file must
        // remain, under the expected name.
        EXPECT_EQ(std::set<std::string>{c.expected}, renamed(c.data, c.name, c.rename));
    }
}

} // namespace
