// The TIFF routines and the TIFF, rw2 and orf header checks: the raw kinds from the
// makers' names, the date, the tag finder's bounds and the final check's IFD walk.
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/tiff.h"
#include "formats_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace fmttest;

namespace {

struct entry_t {
    uint16_t tag, type;
    uint32_t count, value;
};

struct tiff_bytes {
    bool be;
    bytes_t b;

    explicit tiff_bytes(bool big_endian, uint32_t ifd0 = 8, const char *magic = nullptr) : be(big_endian)
    {
        if (magic != nullptr)
            put(b, 0, std::string(magic, 4));
        else
            put(b, 0, be ? std::string("MM\0*", 4) : std::string("II*\0", 4));
        u32(4, ifd0);
    }
    void u16(size_t at, uint16_t v) { be ? put_be16(b, at, v) : put_le16(b, at, v); }
    void u32(size_t at, uint32_t v) { be ? put_be32(b, at, v) : put_le32(b, at, v); }
    // An IFD at `at`: count, entries, next-IFD word.
    void ifd(size_t at, const std::vector<entry_t> &entries, uint32_t next = 0)
    {
        u16(at, static_cast<uint16_t>(entries.size()));
        for (size_t k = 0; k < entries.size(); k++) {
            const size_t e = at + 2 + 12 * k;
            u16(e, entries[k].tag);
            u16(e + 2, entries[k].type);
            u32(e + 4, entries[k].count);
            u32(e + 8, entries[k].value);
        }
        u32(at + 2 + 12 * entries.size(), next);
    }
    void text(size_t at, const std::string &s) { put(b, at, std::string(s.c_str(), s.size() + 1)); }
};

TEST(TiffHeader, RealFilesGiveTheirKindAndDate)
{
    UtcZone utc_zone;
    for (const tiff_media_t &c : tiff_media()) {
        SCOPED_TRACE(c.file);
        const bytes_t data = media(c.file);
        const header_check_t hc = data[0] == 'M' ? header_check_tiff_be : header_check_tiff_le;
        Record none, out;
        ASSERT_EQ(1, check(hc, data, none.f, out.f));
        EXPECT_STREQ(c.extension, out->extension);
        EXPECT_EQ(c.time, out->time);
        EXPECT_EQ(final_check_tiff, out->final_check);
        EXPECT_EQ(nullptr, out->block_check);
        EXPECT_EQ(0u, out->expected_size);
        EXPECT_EQ(0u, out->min_size);
    }
}

TEST(TiffHeader, HandBuiltHeaders)
{
    tiff_bytes be4(true, 4);
    tiff_bytes be_garbage(true, 8);
    put(be_garbage.b, 8, std::string(40, '\xEE'));
    tiff_bytes le7(false, 7);
    // A DNG whose bytes 8 to 10 are a Canon raw's marker.
    tiff_bytes canon_dng(false, 16);
    put(canon_dng.b, 8, {'C', 'R', 2, 0});
    canon_dng.ifd(16, {{TIFF_TAG_DNG_VERSION, 1, 4, 0x00000401}});
    tiff_bytes rw2(false, 8, "IIU\0");
    rw2.ifd(8, {{TIFF_TAG_DATE_TIME, 2, 20, 40}});
    rw2.text(40, "2022:03:04 05:06:07");
    tiff_bytes rw2_low(false, 4, "IIU\0");
    tiff_bytes orf_rs(false, 8, "IIRS");
    tiff_bytes orf_ro(false, 8, "IIRO");
    orf_ro.ifd(8, {{TIFF_TAG_DATE_TIME, 2, 20, 40}});
    orf_ro.text(40, "2022:03:04 05:06:07");
    UtcZone utc_zone;
    const uint64_t t = utc(2022, 3, 4, 5, 6, 7);
    struct Case {
        const char *what;
        header_check_t hc;
        bytes_t head;
        int accepted;
        const char *extension;
        uint64_t time;
        final_check_t final_check;
    } cases[] = {
        {"MM with IFD0 at 4", header_check_tiff_be, be4.b, 0, nullptr, 0, nullptr},
        {"MM with garbage at 8", header_check_tiff_be, be_garbage.b, 1, "tif", 0, final_check_tiff},
        {"II with IFD0 at 7", header_check_tiff_le, le7.b, 0, nullptr, 0, nullptr},
        {"Canon marker before DNG tag", header_check_tiff_le, canon_dng.b, 1, "cr2", 0, final_check_tiff},
        {"rw2", header_check_rw2, rw2.b, 1, "rw2", t, final_check_tiff},
        {"rw2 with IFD0 at 4", header_check_rw2, rw2_low.b, 0, nullptr, 0, nullptr},
        {"orf IIRS", header_check_orf_iirs, orf_rs.b, 1, "orf", 0, nullptr},
        {"orf IIRO", header_check_orf_iiro, orf_ro.b, 1, "orf", t, final_check_tiff},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Record none, out;
        ASSERT_EQ(c.accepted, check(c.hc, c.head, none.f, out.f));
        if (c.accepted == 0)
            continue;
        EXPECT_STREQ(c.extension, out->extension);
        EXPECT_EQ(c.time, out->time);
        EXPECT_EQ(c.final_check, out->final_check);
    }
}

TEST(TiffHeader, MakeMustStartMoreThan20BytesBeforeTheEnd)
{
    tiff_bytes nikon(true, 8);
    nikon.ifd(8, {{TIFF_TAG_MAKE, 2, 18, 100}});
    nikon.text(100, "NIKON CORPORATION");
    for (uint32_t size : {120u, 121u}) {
        Record none, out;
        ASSERT_EQ(1, check(header_check_tiff_be, nikon.b, none.f, out.f, size));
        EXPECT_STREQ(size == 121 ? "nef" : "tif", out->extension) << size;
    }
}

TEST(TiffHeader, FujifilmRawsInnerTiffIsNotANewFile)
{
    const bytes_t inner = {0x49, 0x49, 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0xF0, 0x0D, 0x00, 0x01};
    Record raf, other, none;
    raf.of(&format_raf);
    other.of(&format_jpg);
    Record out;
    EXPECT_EQ(0, check(header_check_tiff_le, inner, raf.f, out.f));
    EXPECT_EQ(1, check(header_check_tiff_le, inner, other.f, out.f));
    EXPECT_EQ(1, check(header_check_tiff_le, inner, none.f, out.f));
    EXPECT_EQ(1, check(header_check_tiff_le, media("tiff-le.tif"), raf.f, out.f));
}

// IFD0 at 8 with the file's date and a pointer to an EXIF IFD at 60 holding the given
// tags; texts from 200 on.
bytes_t dated(bool be, const std::vector<std::pair<uint16_t, std::string>> &exif, const std::string &file_date)
{
    tiff_bytes t(be, 8);
    std::vector<entry_t> ifd0 = {{TIFF_TAG_EXIF_IFD, 4, 1, 60}};
    if (!file_date.empty()) {
        ifd0.push_back({TIFF_TAG_DATE_TIME, 2, 20, 300});
        t.text(300, file_date);
    }
    t.ifd(8, ifd0);
    std::vector<entry_t> sub;
    size_t at = 200;
    for (const auto &[tag, text] : exif) {
        sub.push_back({tag, 2, 20, static_cast<uint32_t>(at)});
        t.text(at, text);
        at += 32;
    }
    t.ifd(60, sub);
    return t.b;
}

TEST(TiffDate, FirstDateTagPresentWins)
{
    UtcZone utc_zone;
    const std::string a = "2021:06:15 10:20:30", b = "2020:01:02 03:04:05", c = "2019:01:01 00:00:00";
    struct Case {
        const char *what;
        std::vector<std::pair<uint16_t, std::string>> exif;
        std::string file_date;
        uint64_t time;
    } cases[] = {
        {"capture date", {{TIFF_TAG_DATE_TIME_DIGITIZED, b}, {TIFF_TAG_DATE_TIME_ORIGINAL, a}}, c,
         utc(2021, 6, 15, 10, 20, 30)},
        {"digitising date", {{TIFF_TAG_DATE_TIME_DIGITIZED, b}}, c, utc(2020, 1, 2, 3, 4, 5)},
        {"file date", {}, c, utc(2019, 1, 1, 0, 0, 0)},
        {"no clock set", {{TIFF_TAG_DATE_TIME_ORIGINAL, "0000:00:00 00:00:00"}}, c, 0},
        // Before 1970 there is no time to give: unknown, not a wrapped huge one.
        {"before 1970", {{TIFF_TAG_DATE_TIME_ORIGINAL, "1969:12:31 23:59:59"}}, c, 0},
        {"no date", {}, "", 0},
    };
    for (const Case &cs : cases) {
        for (bool be : {false, true}) {
            SCOPED_TRACE(std::string(cs.what) + (be ? " MM" : " II"));
            const bytes_t block = dated(be, cs.exif, cs.file_date);
            EXPECT_EQ(cs.time, tiff_get_date(block.data(), block.size()));
        }
    }
    bytes_t other = dated(false, {{TIFF_TAG_DATE_TIME_ORIGINAL, a}}, c);
    other[0] = other[1] = 'X';
    EXPECT_EQ(0u, tiff_get_date(other.data(), other.size()));
    // A date text closer than 19 bytes to the end is passed over for the next tag.
    const bytes_t whole = dated(false, {{TIFF_TAG_DATE_TIME_ORIGINAL, "2021:06:15 10:20:30"}}, "");
    const bytes_t cut(whole.begin(), whole.begin() + 200 + 18);
    EXPECT_EQ(0u, tiff_get_date(cut.data(), cut.size()));
    const bytes_t enough(whole.begin(), whole.begin() + 200 + 19);
    EXPECT_EQ(utc(2021, 6, 15, 10, 20, 30), tiff_get_date(enough.data(), enough.size()));
}

TEST(TiffFindTag, ReadsOnlyInsideTheBlock)
{
    // IFD0 with two entries, then IFD1 with the Make.
    tiff_bytes t(false, 8);
    t.ifd(8, {{256, 3, 1, 32}, {257, 3, 1, 24}}, 40);
    t.ifd(40, {{TIFF_TAG_MAKE, 2, 6, 100}});
    uint32_t v = 0;
    ASSERT_EQ(1, tiff_le_find_tag(t.b.data(), t.b.size(), TIFF_TAG_MAKE, &v));
    EXPECT_EQ(100u, v);
    ASSERT_EQ(1, tiff_le_find_tag(t.b.data(), t.b.size(), 257, &v));
    EXPECT_EQ(24u, v);
    // Blocks that end right after IFD0's entries, or inside them: the next-IFD word
    // (or the word at the entry where the walk stopped) lies outside and is not read.
    // Each block is its own allocation, so the sanitizer build catches a read past it.
    for (size_t size : {8u + 2 + 24, 8u + 2 + 12 + 6, 8u + 14}) {
        const bytes_t block(t.b.begin(), t.b.begin() + static_cast<long>(size));
        EXPECT_EQ(0, tiff_le_find_tag(block.data(), block.size(), TIFF_TAG_MAKE, &v)) << size;
    }
    // An IFD0 with no room for one entry, or past the end.
    tiff_bytes far(false, 0xFFFFFFF0);
    EXPECT_EQ(0, tiff_le_find_tag(far.b.data(), far.b.size(), TIFF_TAG_MAKE, &v));
    EXPECT_EQ(0, tiff_le_find_tag(t.b.data(), 7, TIFF_TAG_MAKE, &v));
}

// A written file's final check.
uint64_t final_size(const bytes_t &data, const char *extension, uint64_t written = 0)
{
    Record rec;
    bytes_t file = data;
    if (written > file.size())
        file.resize(written, 0x5A);
    Written w(rec.f, file);
    rec->extension = extension;
    final_check_tiff(rec.f);
    return rec->size;
}

TEST(TiffFinalCheck, CutsRawKindsToTheirLastData)
{
    const bytes_t nikon = media("tiff-be-nikon.tif");
    const bytes_t le = media("tiff-le.tif");
    // exiftool ends the files with a pad byte that no IFD references.
    EXPECT_EQ(nikon.size() - 1, final_size(nikon, "nef", 4096));
    EXPECT_EQ(le.size() - 1, final_size(le, "sr2", 4096));
    EXPECT_EQ(4096u, final_size(le, "dng", 4096)); // not a kind that is cut
    EXPECT_EQ(le.size() - 1, final_size(le, "tif", 4096));
    // Written size shorter than the data: rejected.
    EXPECT_EQ(0u, final_size(bytes_t(nikon.begin(), nikon.end() - 100), "nef"));
    EXPECT_EQ(0u, final_size({'I', 'I', '*', 0}, "nef"));
}

TEST(TiffFinalCheck, StripEndsAreSummedIn64Bits)
{
    // Offsets {0xFFFFFF00, 8}, counts {0x200, 8}: in 32 bits the first end wraps to
    // 0x100 and the file would be cut to 256 bytes.
    tiff_bytes t(false, 8);
    t.ifd(8, {{TIFF_TAG_STRIP_OFFSETS, 4, 2, 100}, {TIFF_TAG_STRIP_BYTE_COUNTS, 4, 2, 108}});
    t.u32(100, 0xFFFFFF00);
    t.u32(104, 8);
    t.u32(108, 0x200);
    t.u32(112, 8);
    EXPECT_EQ(0u, final_size(t.b, "nef", 4096));
    t.u32(100, 1000);
    EXPECT_EQ(1000u + 0x200, final_size(t.b, "nef", 4096));
}

// TIFF files as ImageMagick and tiffcp write them (the IFD after the strips, its
// values after it; tiffcp's strip byte counts of type SHORT) are cut to their last
// byte, whatever follows them.
TEST(TiffFinalCheck, RealTiffsAreCutToTheirLength)
{
    for (const char *name : {"convert.tif", "tiffcp-short.tif"}) {
        const bytes_t tif = testsupport::read_file(testsupport::fixture_path(std::string("src/export_finish/") + name));
        ASSERT_GT(tif.size(), 1000u) << name;
        EXPECT_EQ(tif.size(), final_size(tif, "tif", tif.size() + 70000)) << name;
        EXPECT_EQ(tif.size(), final_size(tif, "tif")) << name;
        // Cut short anywhere: its structure points past the written bytes.
        EXPECT_EQ(0u, final_size(bytes_t(tif.begin(), tif.end() - 1), "tif")) << name;
    }
}

// Strip and tile arrays of type SHORT or LONG, in the entry's value field when they
// fit there, else at its offset; the two arrays of a pair must match in count.
TEST(TiffFinalCheck, StripAndTileArraysOfShortOrLong)
{
    struct Case {
        const char *what;
        uint16_t offsets_tag, offsets_type;
        uint32_t offsets_count, offsets_value;
        uint16_t counts_type;
        uint32_t counts_count, counts_value;
        uint64_t end; // 0: rejected
    } cases[] = {
        {"SHORT offsets and counts at offsets", TIFF_TAG_STRIP_OFFSETS, 3, 3, 200, 3, 3, 300, 3000 + 30},
        {"LONG offsets, SHORT counts in the entry", TIFF_TAG_STRIP_OFFSETS, 4, 2, 400, 3, 2, 0x00500040, 2500 + 0x40},
        {"SHORT offsets and counts in the entries", TIFF_TAG_STRIP_OFFSETS, 3, 2, 0x0BB80100, 3, 2, 0x00100020, 3000 + 0x10},
        {"SHORT tiles", TIFF_TAG_TILE_OFFSETS, 3, 3, 200, 3, 3, 300, 3000 + 30},
        {"BYTE offsets", TIFF_TAG_STRIP_OFFSETS, 1, 3, 200, 3, 3, 300, 0},
        {"counts that don't match", TIFF_TAG_STRIP_OFFSETS, 3, 3, 200, 3, 2, 300, 0},
        {"SHORT array past the written bytes", TIFF_TAG_STRIP_OFFSETS, 3, 3, 5000, 3, 3, 300, 0},
    };
    for (const Case &c : cases) {
        for (bool be : {false, true}) {
            tiff_bytes t(be, 8);
            const uint16_t counts_tag = c.offsets_tag == TIFF_TAG_TILE_OFFSETS ? TIFF_TAG_TILE_BYTE_COUNTS
                                                                              : TIFF_TAG_STRIP_BYTE_COUNTS;
            // In-entry values are written in the file's byte order, first value first.
            auto inline_value = [&](uint16_t type, uint32_t count, uint32_t v) {
                if (type != 3 || count * 2 > 4)
                    return v;
                const uint16_t first = static_cast<uint16_t>(v >> 16), second = static_cast<uint16_t>(v);
                return be ? (static_cast<uint32_t>(first) << 16 | second) : (static_cast<uint32_t>(second) << 16 | first);
            };
            t.ifd(8, {{c.offsets_tag, c.offsets_type, c.offsets_count,
                       inline_value(c.offsets_type, c.offsets_count, c.offsets_value)},
                      {counts_tag, c.counts_type, c.counts_count, inline_value(c.counts_type, c.counts_count, c.counts_value)}});
            // SHORT arrays at 200 (offsets 1000, 2000, 3000) and 300 (counts 10, 20, 30);
            // a LONG array at 400 (offsets 1000, 2500).
            for (uint32_t i = 0; i < 3; i++) {
                t.u16(200 + 2 * i, static_cast<uint16_t>(1000 * (i + 1)));
                t.u16(300 + 2 * i, static_cast<uint16_t>(10 * (i + 1)));
            }
            t.u32(400, 1000);
            t.u32(404, 2500);
            EXPECT_EQ(c.end, final_size(t.b, "tif", 4096)) << c.what << (be ? " MM" : " II");
        }
    }
}

// The IFDs' own bytes count, and so do the GPS and interoperability IFDs, which may
// come last; one of those that can't be walked leaves the rest standing.
TEST(TiffFinalCheck, IfdsThatComeLastAreKept)
{
    tiff_bytes t(false, 1000);
    t.ifd(1000, {{TIFF_TAG_STRIP_OFFSETS, 4, 1, 8}, {TIFF_TAG_STRIP_BYTE_COUNTS, 4, 1, 900}});
    EXPECT_EQ(1000u + 2 + 24 + 4, final_size(t.b, "tif", 4096));
    t.ifd(1000, {{TIFF_TAG_STRIP_OFFSETS, 4, 1, 8}, {TIFF_TAG_STRIP_BYTE_COUNTS, 4, 1, 900}, {TIFF_TAG_GPS_IFD, 4, 1, 1100}});
    t.ifd(1100, {{TIFF_TAG_EXIF_IFD + 1, 2, 30, 1200}});
    EXPECT_EQ(1230u, final_size(t.b, "tif", 4096));
    t.ifd(1000, {{TIFF_TAG_STRIP_OFFSETS, 4, 1, 8}, {TIFF_TAG_STRIP_BYTE_COUNTS, 4, 1, 900}, {TIFF_TAG_INTEROP_IFD, 4, 1, 4}});
    EXPECT_EQ(1000u + 2 + 36 + 4, final_size(t.b, "tif", 4096));
    // An IFD that announces more entries than the written bytes hold: rejected.
    t.ifd(1000, {{TIFF_TAG_STRIP_OFFSETS, 4, 1, 8}, {TIFF_TAG_STRIP_BYTE_COUNTS, 4, 1, 900}});
    t.u16(1000, 40);
    EXPECT_EQ(0u, final_size(t.b, "tif"));
}

TEST(TiffFinalCheck, SubIfdsAndTheirLimits)
{
    // IFD0 -> SubIFD at 100 whose single strip ends at 3000.
    tiff_bytes t(false, 8);
    t.ifd(8, {{TIFF_TAG_SUB_IFDS, 4, 1, 100}});
    t.ifd(100, {{TIFF_TAG_STRIP_OFFSETS, 4, 1, 2000}, {TIFF_TAG_STRIP_BYTE_COUNTS, 4, 1, 1000}});
    EXPECT_EQ(3000u, final_size(t.b, "nef", 4096));
    // A sub-IFD that can't be walked fails the whole walk, except for arw, whose
    // SubIFDs value is taken as an end (arw keeps its written size).
    tiff_bytes bad(false, 8);
    bad.ifd(8, {{TIFF_TAG_SUB_IFDS, 4, 1, 4}});
    EXPECT_EQ(0u, final_size(bad.b, "nef", 4096));
    EXPECT_EQ(4096u, final_size(bad.b, "arw", 4096));
    // A chain of next IFDs is followed 16 deep; past that the rest is ignored.
    tiff_bytes chain(false, 8);
    for (uint32_t k = 0; k < 20; k++)
        chain.ifd(8 + 40 * k, {{TIFF_TAG_JPEG_OFFSET, 4, 1, 2000 + 100 * k}, {TIFF_TAG_JPEG_LENGTH, 4, 1, 10}},
                  k + 1 < 20 ? 8 + 40 * (k + 1) : 0);
    EXPECT_EQ(2000u + 100 * 16 + 10, final_size(chain.b, "nef", 8192));
}

TEST(TiffFinalCheck, FanOutOfSubIfdsEndsWithinTheBudget)
{
    // Level k lists the IFD of level k + 1 32 times, down to depth 4: 32^4 walks of
    // 8 KiB reads, each one sound. The walk's budget ends it; the file is rejected.
    tiff_bytes t(false, 8);
    for (uint32_t k = 0; k < 4; k++) {
        const uint32_t at = 8 + 200 * k, list = at + 40;
        t.ifd(at, {{TIFF_TAG_SUB_IFDS, 4, 32, list}});
        for (uint32_t j = 0; j < 32; j++)
            t.u32(list + 4 * j, at + 200);
    }
    t.ifd(8 + 800, {{TIFF_TAG_STRIP_OFFSETS, 4, 1, 2000}, {TIFF_TAG_STRIP_BYTE_COUNTS, 4, 1, 100}});
    EXPECT_EQ(0u, final_size(t.b, "nef", 4096));
    // The same tree two levels deep is walked whole: 1 + 32 + 1024 IFDs is past the
    // budget too, 1 + 32 is not.
    tiff_bytes small(false, 8);
    small.ifd(8, {{TIFF_TAG_SUB_IFDS, 4, 32, 48}});
    for (uint32_t j = 0; j < 32; j++)
        small.u32(48 + 4 * j, 208);
    small.ifd(208, {{TIFF_TAG_STRIP_OFFSETS, 4, 1, 2000}, {TIFF_TAG_STRIP_BYTE_COUNTS, 4, 1, 100}});
    EXPECT_EQ(2100u, final_size(small.b, "nef", 4096));
}

} // namespace
