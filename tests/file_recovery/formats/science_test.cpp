// The scientific, medical and instrument data modules: what each header check accepts
// and sets, the flow cytometry fields and keywords, the FITS cards and unit chain
// (headers read across windows, sizes that overflow), the record walks and footers,
// and the final checks of written files.
#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/science.h"
#include "science_bytes.h"

#include <gtest/gtest.h>

#include <string>

using namespace fmttest;

namespace {

// Returns `size` zero bytes with `magic` at offset 0. The checks that read past the magic then see
// zeros, and a case needs to set only the fields it tests.
bytes_t head(const std::string &magic, size_t size = 1024)
{
    bytes_t b(size, 0);
    put(b, 0, magic);
    return b;
}

// Builds a 512-byte header from "DDF" and a version byte, with the beam count as LE32 at 16 and
// the sample count as LE32 at 24. In the table below, versions 3 and 4 pass with 48 or 96 beams
// and 512 samples. Version 5 passes with samples from 512 to 4096, and 511 and 4097 are refused.
bytes_t ddf(uint8_t version, uint32_t beams, uint32_t samples, const std::string &date = "")
{
    bytes_t b = head(std::string("DDF") + char(version), 512);
    put_le32(b, 16, beams);
    put_le32(b, 24, samples);
    // With the default empty date nothing is written, so the date field stays zeros. The date is
    // read only in the underscore form "2020-01-02_030405". A space in its place still accepts the
    // file.
    put(b, 63, date);
    return b;
}

// Builds a 2048-byte header with an 8-byte magic and the year as LE16 at 8. Month and day follow
// at 10 and 11, then the fixed 7, 8, 9 at 12 to 14, which is why every accepted case expects a
// time of 07:08:09.
bytes_t sp3(uint16_t year, uint8_t month, uint8_t day)
{
    bytes_t b = head(std::string("\x03\x01\0\0\0\0\0\0", 8), 2048);
    put_le16(b, 8, year);
    put(b, 10, {month, day, 7, 8, 9});
    return b;
}

// Builds a 4100-byte header with a 4-byte mark at 2996 and 0x5555 at 4098. Width is LE16 at 42,
// height at 656, frame count LE32 at 1446 and data type LE16 at 108. The cases expect 4100 plus
// width × height × frames × bytes per value. Type 3 gives 2 bytes (100×50×2×2 = 20000), while
// types 0 and 0xFFFF give 4.
bytes_t spe(uint16_t x, uint16_t y, uint32_t frames, uint16_t type)
{
    bytes_t b(4100, 0);
    put(b, 2996, {0x67, 0x45, 0x23, 0x01});
    put_le16(b, 4098, 0x5555);
    put_le16(b, 42, x);
    put_le16(b, 656, y);
    put_le32(b, 1446, frames);
    put_le16(b, 108, type);
    return b;
}

// Leaves 128 zero bytes before "DICM", then writes the group 2 bytes and "UL". The check accepts
// this with no other fields set.
bytes_t dcm()
{
    bytes_t b(512, 0);
    put(b, 128, std::string("DICM\x02\0\0\0UL", 10));
    return b;
}

// Writes the 4-byte mark at 124 after the text header. In the cases, 00 01 "IM" and 01 00 "MI"
// pass, and 01 01 "IM" is refused.
bytes_t mat(std::initializer_list<uint8_t> mark)
{
    bytes_t b = head("MATLAB 5.0 MAT-file, Platform: GLNXA64", 256);
    put(b, 124, mark);
    return b;
}

TEST(ScienceHeader, WhatEachHeaderSets)
{
    UtcZone utc_zone;
    // Index entries are 20 bytes each, starting at 700. Entry 3 gets 20000 and 5000 in its two
    // LE32 fields. The case then expects 24999 as the expected size, while the empty index keeps
    // 10240.
    bytes_t sp3_index = sp3(2019, 5, 6);
    put_le32(sp3_index, 700 + 20 * 3, 20000);
    put_le32(sp3_index, 704 + 20 * 3, 5000);
    // A "[HEADER]" marker at 504 is accepted, and the same marker at 505 is refused. This pins the
    // farthest place the check looks for it.
    bytes_t dbn_far = head("File created on 2020-01-02");
    put(dbn_far, 505, "[HEADER]");
    bytes_t dbn_near = head("File created on 2020-01-02");
    put(dbn_near, 504, "[HEADER]");
    // Each row gives a name, the check, the bytes and the extension (nullptr means refused).
    // Optional fields follow in this order: expected size, minimum size, time.
    const testsupport::header_sets_t cases[] = {
        {"hdf", header_check_hdf, head(std::string("\x0e\x03\x13\x01\x00\x10", 6)), "hdf"},
        {"hdf no descriptors", header_check_hdf, head("\x0e\x03\x13\x01"), nullptr},
        {"ddf 3", header_check_ddf, ddf(3, 48, 512, "2020-01-02_030405"), "ddf", 0, 0, utc(2020, 1, 2, 3, 4, 5)},
        {"ddf 4 96", header_check_ddf, ddf(4, 96, 512), "ddf"},
        {"ddf 3 beams 64", header_check_ddf, ddf(3, 64, 512), nullptr},
        {"ddf 4 samples 1024", header_check_ddf, ddf(4, 96, 1024), nullptr},
        {"ddf 5", header_check_ddf, ddf(5, 64, 4096), "ddf"},
        {"ddf 5 samples 4097", header_check_ddf, ddf(5, 64, 4097), nullptr},
        {"ddf 5 samples 511", header_check_ddf, ddf(5, 128, 511), nullptr},
        {"ddf bad date", header_check_ddf, ddf(5, 48, 512, "2020-01-02 030405"), "ddf"},
        {"sp3 empty index", header_check_sp3, sp3(2019, 5, 6), "sp3", 10240, 10240, utc(2019, 5, 6, 7, 8, 9)},
        {"sp3 index", header_check_sp3, sp3_index, "sp3", 24999, 10240, utc(2019, 5, 6, 7, 8, 9)},
        {"sp3 1960", header_check_sp3, sp3(1960, 5, 6), nullptr},
        {"sp3 2100", header_check_sp3, sp3(2100, 5, 6), nullptr},
        {"sp3 month 13", header_check_sp3, sp3(2019, 13, 6), nullptr},
        {"sp3 day 0", header_check_sp3, sp3(2019, 5, 0), nullptr},
        {"idx", header_check_idx, with(head("RT60"), 24, {'R', 'T', '6', '0'}), "idx", 0, 48},
        {"idx one record", header_check_idx, head("RT60"), nullptr},
        {"spe 16-bit", header_check_spe, spe(100, 50, 2, 3), "spe", 4100 + 100 * 50 * 2 * 2, 4100},
        {"spe float", header_check_spe, spe(100, 50, 2, 0), "spe", 4100 + 100 * 50 * 2 * 4, 4100},
        {"spe negative type", header_check_spe, spe(10, 10, 1, 0xFFFF), "spe", 4100 + 400, 4100},
        {"spe no frames", header_check_spe, spe(100, 50, 0, 3), nullptr},
        {"spe negative frames", header_check_spe, spe(100, 50, 0xFFFFFFFF, 3), nullptr},
        {"spe overflow", header_check_spe, spe(65535, 65535, 0x7FFFFFFF, 0), nullptr},
        {"spe no mark", header_check_spe, with(spe(100, 50, 2, 3), 4098, {0x55, 0x54}), nullptr},
        {"dbn", header_check_dbn, dbn_near, "dbn"},
        {"dbn header too far", header_check_dbn, dbn_far, nullptr},
        {"fwd", header_check_fwd, head("FRWD0120"), "fwd"},
        {"gct", header_check_gct, head("JLGEN2XFI"), "gct", 2416},
        {"pzf", header_check_pzf, head("PCFFGRA4"), "pzf"},
        {"dcm", header_check_dcm, dcm(), "dcm"},
        {"mat little-endian", header_check_mat, mat({0x00, 0x01, 'I', 'M'}), "mat"},
        {"mat big-endian", header_check_mat, mat({0x01, 0x00, 'M', 'I'}), "mat"},
        {"mat no mark", header_check_mat, mat({0x01, 0x01, 'I', 'M'}), nullptr},
        {"pds", header_check_pds,
         head(std::string("\x0c\x00\x08\x00\0\0\0\0\0\0\0\0\0\x02\x00\x00\x04[HEADER]", 25)), "pds"},
        {"pds cut", header_check_pds, head(std::string("\x0c\x00\x08\x00\0\0\0\0\0\0\0\0\0\x02\x00\x00\x04", 17)),
         nullptr},
    };
    for (const testsupport::header_sets_t &c : cases) {
        SCOPED_TRACE(c.what);
        const testsupport::header_outcome_t o = testsupport::expect_header_sets(c);
        // A header that sets an expected size must use the generic size checks. Both the block
        // check and the final check then end the file at that size.
        if (o.accepted && c.expected_size != 0) {
            EXPECT_EQ(block_check_expected_size, o.block_check);
            EXPECT_EQ(final_check_expected_size, o.final_check);
        }
    }
}

// Inside a running idx record, a second "RT60" pair must not start a new file. The header check
// returns 0 when the current record's block check is block_check_idx.
TEST(ScienceHeader, AnRt60RecordInsideAFileInProgressStartsNothing)
{
    const bytes_t b = with(head("RT60"), 24, {'R', 'T', '6', '0'});
    Record in_progress;
    in_progress.of(&format_idx);
    in_progress->block_check = block_check_idx;
    Record rec;
    EXPECT_EQ(0, check(header_check_idx, b, in_progress.f, rec.f));
}

// Writes thirty 48-byte records, each starting with "RT60". The second "RT60" at 24 is what the
// header check needs before it accepts, as the "idx one record" case shows.
TEST(ScienceIdx, RecordsAreFollowedToTheFirstThatIsNotOne)
{
    bytes_t b;
    for (int k = 0; k < 30; k++)
        put(b, 48 * k, "RT60");
    b.resize(30 * 48, 0x01);
    put(b, 24, "RT60");
    // Neither 512 nor 4096 is a multiple of 48, so records cross block boundaries. The walk must
    // still reach 30 × 48 = 1440 at both sizes.
    for (uint32_t bs : {512u, 4096u}) {
        SCOPED_TRACE(bs);
        Record rec(bs);
        Record none;
        ASSERT_EQ(1, check(header_check_idx, b, none.f, rec.f));
        EXPECT_EQ(DC_STOP, feed(b, rec.f, bs));
        EXPECT_EQ(30u * 48, rec->expected_size);
    }
}

// A field is 8 characters of digits aligned to the right, with leading spaces. Trailing spaces,
// inner spaces, a sign, letters or all spaces give 0.
TEST(ScienceFcs, FieldsReadOnlyRightAlignedDigits)
{
    const struct {
        const char *text;
        uint64_t value;
    } cases[] = {
        {"     123", 123}, {"99999999", 99999999}, {"0000058 ", 0}, {"123     ", 0},
        {"  1 2   ", 0},   {"      -1", 0},        {"        ", 0}, {"     12x", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.value, fcs_field(reinterpret_cast<const uint8_t *>(c.text))) << c.text;
}

TEST(ScienceFcs, TheExpectedSizeComesFromTheSegmentsOrTheTextKeywords)
{
    const std::string long_digits = "/$ENDDATA/" + std::string(30, '9') + "/";
    // The six fields are text begin/end, data begin/end and analysis begin/end. Each expected size
    // is the chosen end offset plus 9. For example, data end 999 gives 1008, and text end 200
    // alone gives 209.
    struct Case {
        const char *name;
        std::vector<uint64_t> fields;
        std::string text;
        // The larger of several end keywords wins: $ENDSTEXT 7000 over $ENDDATA 5000 gives 7009. A
        // keyword is ignored when its value is not digits, overflows, lacks its closing delimiter,
        // or lies past the text end (62 + 9 = 71).
        uint64_t expected; // 0: refused
        size_t buffer = 65536;
    } cases[] = {
        {"data end", {58, 200, 201, 999, 0, 0}, "/$TOT/3/", 1008},
        {"analysis end", {58, 200, 201, 999, 1000, 1500}, "/$TOT/3/", 1509},
        {"data end 0 with $ENDDATA", {58, 200, 0, 0, 0, 0}, "/$TOT/3/$ENDDATA/  5000/$PAR/2/", 5009},
        {"data end 0 without $ENDDATA", {58, 200, 0, 0, 0, 0}, "/$TOT/3/$PAR/2/", 209},
        {"supplemental text", {58, 200, 0, 0, 0, 0}, "/$ENDSTEXT/7000/$ENDDATA/5000/", 7009},
        {"analysis keyword", {58, 200, 201, 999, 0, 0}, "|$ENDANALYSIS|3000|", 3009},
        {"keyword without its closing delimiter", {58, 200, 0, 0, 0, 0}, "/$ENDDATAX/5000/", 209},
        {"value not digits", {58, 200, 0, 0, 0, 0}, "/$ENDDATA/50x0/", 209},
        {"overflowing digits", {58, 200, 0, 0, 0, 0}, long_digits, 209},
        // The value's delimiter lies past the buffer's end.
        {"value cut by the buffer", {58, 200, 0, 0, 0, 0}, "/$ENDDATA/5000/", 209, 58 + 14},
        {"keyword past the text end", {58, 62, 0, 0, 0, 0}, "/$TOT/3/$ENDDATA/5000/", 71},
        {"text end before begin", {200, 58, 0, 0, 0, 0}, "/", 0},
        {"data end before begin", {58, 200, 300, 250, 0, 0}, "/", 0},
        {"analysis end before begin", {58, 200, 201, 999, 1000, 900}, "/", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const bytes_t b = fcs_file(c.fields, c.text, 1024);
        Record none;
        Record rec;
        // The last argument is how many bytes the header check may see. This lets the buffer-cut
        // cases end the data early.
        const int r = check(header_check_fcs, b, none.f, rec.f, c.buffer);
        if (c.expected == 0) {
            EXPECT_EQ(0, r);
            continue;
        }
        ASSERT_EQ(1, r);
        EXPECT_STREQ("fcs", rec->extension);
        EXPECT_EQ(58u, rec->min_size);
        EXPECT_EQ(c.expected, rec->expected_size);
    }
}

// A card's value is read after "=". A leading minus is dropped (-32 gives 32), digits stop at the
// first non-digit, and quoted text or a card without "=" gives true with 0. A value above
// UINT64_MAX, or digits that run to the card's end, gives false.
TEST(ScienceFits, CardValues)
{
    const struct {
        std::string card;
        bool ok;
        uint64_t value;
    } cases[] = {
        {fits_kv("NAXIS1", "100"), true, 100},
        {fits_kv("BITPIX", "-32"), true, 32},
        {fits_kv("NAXIS1", "  12 / axis"), true, 12},
        {fits_kv("NAXIS1", "12abc"), true, 12},
        {fits_kv("NAXIS1", "'text'"), true, 0},
        {fits_card("COMMENT no equals sign 100"), true, 0},
        {fits_kv("NAXIS1", "18446744073709551615"), true, UINT64_MAX},
        {fits_kv("NAXIS1", "18446744073709551616"), false, 0},
        {fits_kv("NAXIS1", std::string(60, '9')), false, 0},
        // Digits run to the card's end.
        {fits_card("NAXIS1  =" + std::string(71, '1')), false, 0},
    };
    for (const auto &c : cases) {
        // `v` starts at 7, so each true case shows that the value was written, even when it is 0.
        uint64_t v = 7;
        EXPECT_EQ(c.ok, fits_card_value(reinterpret_cast<const uint8_t *>(c.card.data()), &v)) << c.card;
        if (c.ok) {
            EXPECT_EQ(c.value, v) << c.card;
        }
    }
}

TEST(ScienceFits, PrimaryHeaders)
{
    UtcZone utc_zone;
    // `late_quote` pads CREA_DAT so the quote opens at column 65 (9 + 56 = 65). The expected time
    // of 0 shows a quote that far in is not read as a date.
    std::vector<std::string> dated = fits_primary_cards(8, {2880});
    dated.push_back(fits_kv("CREA_DAT", "'2021-06-15T10:20:30'"));
    std::vector<std::string> late_quote = fits_primary_cards(8, {2880});
    late_quote.push_back(fits_card("CREA_DAT=" + std::string(56, ' ') + "'2021-06-15T10:20:30'"));
    struct Case {
        const char *name;
        bytes_t bytes;
        uint64_t expected; // 0: no expected size and no block check
        uint64_t time = 0;
        size_t buffer = 65536;
    } cases[] = {
        // 4 cards, 31 comments: END is card 36, at 2800.
        {"END as card 36", fits_unit(fits_primary_cards(8, {2880}), 2880, 31), 2880 + 2880},
        {"END as card 37", fits_unit(fits_primary_cards(8, {2880}), 2880, 32), 5760 + 2880},
        {"BITPIX -32 100 x 100", fits_unit(fits_primary_cards(-32, {100, 100}), 40000), 2880 + 40320},
        {"BITPIX 16 three axes", fits_unit(fits_primary_cards(16, {10, 20, 3}), 1200), 2880 + 2880},
        {"no axes", fits_unit(fits_primary_cards(8, {}), 0), 0},
        {"an axis of 0", fits_unit(fits_primary_cards(16, {0, 5}), 0), 0},
        // A product of 1 is no data.
        {"one byte", fits_unit(fits_primary_cards(8, {1}), 0), 2880},
        {"creation date", fits_unit(dated, 2880), 5760, utc(2021, 6, 15, 10, 20, 30)},
        {"creation date quote at 65", fits_unit(late_quote, 2880), 5760, 0},
        {"overflowing axis", fits_unit(fits_primary_cards(8, {UINT64_MAX, 2}), 0), 0},
        {"overflowing value", fits_header({fits_kv("SIMPLE", "T"), fits_kv("BITPIX", "8"), fits_kv("NAXIS", "1"),
                                           fits_kv("NAXIS1", std::string(40, '7'))}),
         0},
        // The END card is not wholly in the buffer: no size from part of a header.
        {"header past the buffer", fits_unit(fits_primary_cards(8, {2880}), 2880, 40), 0, 0, 3500},
        {"END card cut by the buffer", fits_unit(fits_primary_cards(8, {2880}), 2880), 0, 0, 4 * 80 + 40},
    };
    // Every primary header is accepted with a minimum of 2880, whether or not a size could be
    // worked out. The FITS block check is set only when a size was found.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Record none;
        Record rec;
        ASSERT_EQ(1, check(header_check_fits, c.bytes, none.f, rec.f, c.buffer));
        EXPECT_STREQ("fits", rec->extension);
        EXPECT_EQ(2880u, rec->min_size);
        EXPECT_EQ(c.expected, rec->expected_size);
        EXPECT_EQ(c.expected != 0 ? block_check_fits : nullptr, rec->block_check);
        EXPECT_EQ(c.time, rec->time);
    }
    Record none;
    // With a record built with 64, the same header is still accepted. It gets neither a size nor a
    // block check.
    Record small(64);
    ASSERT_EQ(1, check(header_check_fits, fits_unit(fits_primary_cards(8, {2880}), 2880), none.f, small.f));
    EXPECT_EQ(0u, small->expected_size);
    EXPECT_EQ(nullptr, small->block_check);
}

TEST(ScienceFits, ParseHeaderOffsets)
{
    // Five cards (SIMPLE, BITPIX, NAXIS, NAXIS1, NAXIS2) describe 10 × 10 two-byte values, which
    // is 200 bytes.
    const bytes_t b = fits_unit(fits_primary_cards(16, {10, 10}), 200);
    Record rec;
    uint64_t off = 0;
    // Parsing from 0 returns the data size, 200. It leaves `off` at the END card, 5 × 80 = 400.
    EXPECT_EQ(200u, fits_parse_header(b.data(), b.size(), rec.f, &off));
    EXPECT_EQ(5u * 80, off);
    off = b.size();
    EXPECT_EQ(1u, fits_parse_header(b.data(), b.size(), rec.f, &off));
    EXPECT_EQ(b.size(), off);
    off = 0;
    // When the END card is one byte short of whole, 0 is returned. `off` stops at the given
    // length, 479.
    EXPECT_EQ(0u, fits_parse_header(b.data(), 5 * 80 + 79, rec.f, &off));
    EXPECT_EQ(5u * 80 + 79, off);
}

// Primary + extensions carved through the block check at 512 and 4096.
TEST(ScienceFits, ExtensionUnitsAreFollowedToTheChainsEnd)
{
    const bytes_t primary = fits_unit(fits_primary_cards(8, {2880}), 2880);
    const bytes_t ext = fits_unit(fits_extension_cards(8, {2880}), 2880);
    // A header of two records, so at 512 it crosses several windows.
    const bytes_t long_ext = fits_unit(fits_extension_cards(-64, {30, 40}), 9600, 60);
    // Primary ends at 23040 = 45 x 512: the next unit starts right at a block start.
    const bytes_t aligned = fits_unit(fits_primary_cards(8, {20160}), 20160);
    struct Case {
        const char *name;
        std::vector<bytes_t> units;
    } cases[] = {
        {"primary and one extension", {primary, ext}},
        {"primary only", {primary}},
        {"three extensions", {primary, ext, long_ext, ext}},
        {"extension after a block-aligned primary", {aligned, ext, long_ext}},
    };
    for (const Case &c : cases) {
        bytes_t file;
        for (const bytes_t &u : c.units)
            file.insert(file.end(), u.begin(), u.end());
        for (uint32_t bs : {512u, 4096u}) {
            SCOPED_TRACE(std::string(c.name) + " @" + std::to_string(bs));
            Record rec(bs);
            Record none;
            ASSERT_EQ(1, check(header_check_fits, file, none.f, rec.f));
            EXPECT_EQ(DC_STOP, feed(file, rec.f, bs));
            // The walk must end exactly at the last unit, and `saved_offset` is left at 0. The
            // record's size may run past the end, to the end of the block it was fed.
            EXPECT_EQ(file.size(), rec->expected_size);
            EXPECT_EQ(0u, rec->saved_offset);
            EXPECT_GE(rec->size, rec->expected_size);
        }
    }
    // Two units of 2880 header + 2880 data each make 11520 bytes.
    EXPECT_EQ(11520u, primary.size() + ext.size());
}

TEST(ScienceFits, AnExtensionWithoutAKnownSizeLeavesTheFileWithoutAnEnd)
{
    const bytes_t primary = fits_unit(fits_primary_cards(8, {2880}), 2880);
    struct Case {
        const char *name;
        bytes_t ext;
    } cases[] = {
        {"NAXIS 0", fits_unit(fits_extension_cards(8, {}), 0)},
        {"overflowing product", fits_unit(fits_extension_cards(64, {1ull << 40, 1ull << 40}), 0)},
        {"overflowing value", fits_unit({fits_kv("XTENSION", "'IMAGE'"), fits_kv("NAXIS1", std::string(50, '5'))}, 0)},
    };
    for (const Case &c : cases) {
        bytes_t file = primary;
        file.insert(file.end(), c.ext.begin(), c.ext.end());
        for (uint32_t bs : {512u, 4096u}) {
            SCOPED_TRACE(std::string(c.name) + " @" + std::to_string(bs));
            Record rec(bs);
            Record none;
            ASSERT_EQ(1, check(header_check_fits, file, none.f, rec.f));
            EXPECT_EQ(DC_CONTINUE, feed(file, rec.f, bs));
            EXPECT_EQ(0u, rec->expected_size);
            EXPECT_EQ(nullptr, rec->block_check);
            EXPECT_EQ(nullptr, rec->final_check);
        }
    }
}

TEST(ScienceFits, AnExtensionHeaderWithoutEndIsNeverSized)
{
    // The extension's cards run on (no END) into the data after: the walk reads card
    // after card and never sizes the file from them.
    bytes_t file = fits_unit(fits_primary_cards(8, {2880}), 2880);
    // The extension header loses one 2880-byte record and gains ten cards' worth of spaces.
    bytes_t ext = fits_header(fits_extension_cards(8, {2880}), 200);
    ext.resize(ext.size() - 2880 + 80 * 10, ' ');
    // Any card that starts with "END " becomes COMMENT. This leaves no END anywhere in the
    // extension.
    for (size_t i = 0; i < ext.size(); i += 80)
        if (memcmp(ext.data() + i, "END ", 4) == 0)
            memcpy(ext.data() + i, "COMMENT", 7);
    file.insert(file.end(), ext.begin(), ext.end());
    // Spaces read as blank cards, so the walk keeps finding cards without ever meeting an END.
    file.resize(file.size() + 8192, ' ');
    Record rec(512);
    Record none;
    ASSERT_EQ(1, check(header_check_fits, file, none.f, rec.f));
    EXPECT_EQ(DC_CONTINUE, feed(file, rec.f, 512, 0));
    EXPECT_EQ(5760u, rec->expected_size); // the extension's start, never past it
    // `saved_offset` past 5760 shows the walk went on into the extension. The expected size stays
    // at the extension's start.
    EXPECT_GT(rec->saved_offset, 5760u);
}

// The end is the last footer seen: the file goes on to the next header, and a footer
// inside it doesn't cut it.
TEST(SciencePzf, TheFileEndsAtItsLastFooter)
{
    bytes_t b = head("PCFFGRA4", 3000);
    // Body bytes are i % 200, so they never reach 0xFF and cannot form a footer by chance.
    for (size_t i = 8; i < b.size(); i++)
        b[i] = static_cast<uint8_t>(i % 200);
    // The footer is fifteen 0xFF bytes followed by 01 40, 17 bytes in all.
    const bytes_t footer = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x40};
    // At 2048 - 8 the footer crosses a 512-byte block boundary; the footer at 1000 is
    // one inside the file.
    for (size_t at : {size_t{2040}, size_t{2983}}) {
        // The file is the first `at` bytes with the footer appended. At 2040 it ends at 2057, and
        // at 2983 it ends at 3000.
        bytes_t file(b.begin(), b.begin() + static_cast<long>(at));
        put(file, at, footer);
        bytes_t twice = file;
        put(twice, 1000, footer);
        for (uint32_t bs : {512u, 4096u}) {
            for (const bytes_t &f : {file, twice}) {
                SCOPED_TRACE(std::to_string(at) + " @" + std::to_string(bs) + (f == twice ? " twice" : ""));
                Record rec(bs);
                Record none;
                ASSERT_EQ(1, check(header_check_pzf, f, none.f, rec.f));
                EXPECT_EQ(DC_CONTINUE, feed(f, rec.f, bs));
                // The feed continues rather than stops, since a later footer could move the end.
                // The expected size is always the end of the last footer fed, including the
                // "twice" copies.
                EXPECT_EQ(f.size(), rec->expected_size);
            }
        }
        bytes_t written = file;
        written.resize(file.size() + 700, 0x33);
        // The final check cuts the 700 bytes of 0x33 after the footer. A copy with no footer at
        // all gets 0.
        EXPECT_EQ(file.size(), written_final_size(final_check_pzf, written, 0));
    }
    EXPECT_EQ(0u, written_final_size(final_check_pzf, b, 0));
}

// An HDF4 file: descriptor blocks at 4 and further on, and the elements they name.
bytes_t hdf_file(uint32_t second_block, uint32_t data_end)
{
    // The bytes after the magic, between descriptors, are filled with 0x21.
    bytes_t b(data_end, 0x21);
    put(b, 0, {0x0E, 0x03, 0x13, 0x01});
    // The first block holds a BE16 count of 2 descriptors at 4 and a BE32 next-block offset at 6.
    // Each descriptor is 12 bytes.
    put_be16(b, 4, 2);
    put_be32(b, 6, second_block);
    // tag, ref, offset, length
    put(b, 10, {0x00, 0x1E, 0x00, 0x01});
    // The first element lies at 100 with length 50, so it ends at 150.
    put_be32(b, 14, 100);
    put_be32(b, 18, 50);
    put(b, 22, {0x00, 0x01, 0x00, 0x00});
    // The second descriptor's offset and length are all ones. The one-block case still ends at
    // 151, so they add nothing.
    put_be32(b, 26, 0xFFFFFFFF);
    put_be32(b, 30, 0xFFFFFFFF);
    if (second_block != 0) {
        // The second block holds one descriptor and a next offset of 0, so the chain stops there.
        // Its element runs from 300 to `data_end`.
        put_be16(b, second_block, 1);
        put_be32(b, second_block + 2, 0);
        put(b, second_block + 6, {0x03, 0x02, 0x00, 0x02});
        put_be32(b, second_block + 10, 300);
        put_be32(b, second_block + 14, data_end - 300);
    }
    return b;
}

TEST(ScienceHdf, TheWrittenFileIsCutAfterWhatItsDescriptorsName)
{
    bytes_t loop = hdf_file(200, 800);
    put_be32(loop, 202, 4); // the second block points back to the first
    bytes_t inside = hdf_file(0, 150);
    put_be32(inside, 6, 20); // a "next" block inside the first one
    struct Case {
        const char *name;
        bytes_t file;
        size_t junk;
        uint64_t size;
    } cases[] = {
        {"one block", hdf_file(0, 150), 500, 151},
        {"two blocks", hdf_file(200, 800), 300, 801},
        {"without the byte after the last element", hdf_file(200, 800), 0, 800},
        {"a chain that loops ends", loop, 1, 801},
        {"a next block inside the current one ends the chain", inside, 10, 151},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bytes_t written = c.file;
        written.resize(c.file.size() + c.junk, 0x44);
        EXPECT_EQ(c.size, written_final_size(final_check_hdf, written, 0));
    }
    // An element that ends past the written copy, and a chain cut by its end.
    bytes_t cut = hdf_file(200, 800);
    // The second element ends at 800, past a 700-byte copy, so the final check gives 0.
    cut.resize(700);
    EXPECT_EQ(0u, written_final_size(final_check_hdf, cut, 0));
    // At 205 bytes the second block at 200 is cut before its descriptor, and the result is also 0.
    cut.resize(205);
    EXPECT_EQ(0u, written_final_size(final_check_hdf, cut, 0));
}

} // namespace
