// The audio and music modules other than MPEG audio: header checks and what they set,
// the cursor walks over pages, frames, tracks and chunks, hostile sizes, and the final
// checks of written files.
#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/formats/audio.h"
#include "file_recovery/formats/format_modules.h"
#include "formats_test_util.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <string>

using namespace fmttest;

namespace {

// Returns a zero-filled buffer of size bytes with magic at offset 0, so every field a row does not
// set reads as zero.
bytes_t head(const std::string &magic, size_t size = 128)
{
    bytes_t b(size, 0);
    put(b, 0, magic);
    return b;
}

// Takes the buffer by value and returns the changed copy, so a base such as ra3 or flp can feed
// several rows without being altered.
bytes_t with_le32(bytes_t b, size_t at, uint32_t v)
{
    put_le32(b, at, v);
    return b;
}

// Big-endian counterpart of with_le32, with the same copy-and-return pattern.
bytes_t with_be32(bytes_t b, size_t at, uint32_t v)
{
    put_be32(b, at, v);
    return b;
}

// Builds a 64-byte header of big-endian fields: header size at 4, data size at 8, encoding at 12,
// a fixed 8000 at 16 and channels at 20. The accepted rows expect header plus data as the size:
// au(24, 1000) gives 1024.
bytes_t au(uint32_t header, uint32_t data, uint32_t encoding = 1, uint32_t channels = 1)
{
    bytes_t b = head(".snd", 64);
    put_be32(b, 4, header);
    put_be32(b, 8, data);
    put_be32(b, 12, encoding);
    put_be32(b, 16, 8000);
    put_be32(b, 20, channels);
    return b;
}

// Version 3990 at offset 4 picks the newer layout. The descriptor length at 8 decides where
// channels go (descriptor + 18), so descriptor 52 puts them at 70, inside the 256 bytes. The
// stored-header size goes at 20.
bytes_t ape_new(uint32_t descriptor, uint32_t wav_header, uint16_t channels)
{
    bytes_t b = head("MAC ", 256);
    put_le16(b, 4, 3990);
    put_le32(b, 8, descriptor);
    put_le32(b, 20, wav_header);
    put_le16(b, descriptor + 18, channels);
    return b;
}

// Version 3970 picks the older layout: channels at 10, sample rate at 12 and frame count at 24.
// The refused rows use 3 channels, a zero rate or zero frames.
bytes_t ape_old(uint16_t channels, uint32_t rate, uint32_t frames)
{
    bytes_t b = head("MAC ");
    put_le16(b, 4, 3970);
    put_le16(b, 10, channels);
    put_le32(b, 12, rate);
    put_le32(b, 24, frames);
    return b;
}

// Writes a 24-digit string at offset 38 of a 1024-byte buffer. The rows show the first 12 digits
// read as year, month, day, hour, minute, second: 240615102030 gives 2024-06-15 10:20:30 and
// 991231235959 gives 1999-12-31 23:59:59. One non-digit among the 24 is refused.
bytes_t dss(const std::string &digits)
{
    bytes_t b = head("\x02" "dss", 1024);
    put(b, 38, digits);
    return b;
}

// Each row runs one header check on its bytes with no file in progress. A null extension means the
// check must return 0. Otherwise the extension, expected_size, min_size and time it set are
// compared. The 64-bit rows prove the sums do not wrap: 0xFFFFFFF0 + 0xFFFFFFF0 = 0x1FFFFFFE0 for
// au, and 0xFFFFFFFF + 8 = 0x100000007 for aif.
TEST(AudioHeader, WhatEachHeaderSets)
{
    // Kept alive for the whole test, since the dss and ds2 rows compare against times built by
    // utc().
    UtcZone utc_zone;
    // Bytes 4..7 are 0, 3, 0, 40 and 1000 sits at offset 18. The row expects 40 + 8 + 1000 = 1048.
    // Changing byte 4 or byte 5 gets the copy refused.
    const bytes_t ra3 = with_be32(with(head(".ra\xfd"), 4, {0, 3, 0, 40}), 18, 1000);
    // Version 4 also needs the ".ra4" tag at offset 8. The size at 12 plus 40 gives the expected
    // 2040, and the row that overwrites byte 8 is refused.
    bytes_t ra4 = with(head(".ra\xfd"), 4, {0, 4});
    put(ra4, 8, ".ra4");
    put_be32(ra4, 12, 2000);
    put_be32(ra4, 18, 0x5D);
    // Base for the flp rows: 6 at offset 4 and 0 at 14. Only a row with both "FLdt" at 14 and a
    // non-zero length at 18 is accepted. A length of 500 gives 522.
    const bytes_t flp = with_le32(with(head("FLhd"), 4, {6, 0, 0, 0}), 14, 0);
    // The itu rows add a length at offset 8. 5000 becomes the expected size, and 11 (below 12) is
    // refused.
    const bytes_t itu = with(head("mhbd"), 4, {0x68, 0, 0, 0});
    // The rx2 rows put a big-endian length at 4. Length plus 8 is the expected size: 3000 gives
    // 3008, and 3 is refused.
    const bytes_t rx2 = with(head("CAT "), 8, {'R', 'E', 'X', '2', 'H', 'E', 'A', 'D'});
    // expected, min_size and time default to 0. A row that lists only an extension therefore
    // asserts that the check left all three unset.
    struct Case {
        const char *name;
        header_check_t check;
        bytes_t bytes;
        const char *extension; // null: refused
        uint64_t expected = 0;
        uint64_t min_size = 0;
        uint64_t time = 0;
    } cases[] = {
        {"flac", header_check_flac, with(head("fLaC"), 4, {0, 0, 0, 34}), "flac", 0, 38},
        {"ra 3", header_check_ra, ra3, "ra", 40 + 8 + 1000},
        {"ra 4", header_check_ra, ra4, "ra", 2000 + 40},
        {"ra 4 without .ra4", header_check_ra, with(ra4, 8, {'x'}), nullptr},
        {"ra 5", header_check_ra, with(ra3, 5, {5}), nullptr},
        {"ra byte 4", header_check_ra, with(ra3, 4, {1}), nullptr},
        {"it", header_check_it, head("IMPM"), "it"},
        {"it reserved", header_check_it, with(head("IMPM"), 60, {1}), nullptr},
        {"dss", header_check_dss, dss("240615102030240615102112"), "dss", 0, 898, utc(2024, 6, 15, 10, 20, 30)},
        {"dss 1999", header_check_dss, dss("991231235959000000000000"), "dss", 0, 898, utc(1999, 12, 31, 23, 59, 59)},
        {"dss not digits", header_check_dss, dss("24061510203024061510211x"), nullptr},
        {"ds2", header_check_ds2, dss("240615102030240615102112"), "ds2", 0, 512, utc(2024, 6, 15, 10, 20, 30)},
        {"flp", header_check_flp, with(with_le32(flp, 18, 500), 14, {'F', 'L', 'd', 't'}), "flp", 522},
        {"flp empty", header_check_flp, with(flp, 14, {'F', 'L', 'd', 't'}), nullptr},
        {"flp no FLdt", header_check_flp, with_le32(flp, 18, 500), nullptr},
        {"ptb 4", header_check_ptb, with(head("ptab"), 4, {4, 0}), "ptb"},
        {"ptb 5", header_check_ptb, with(head("ptab"), 4, {5, 0}), nullptr},
        {"ptb 0", header_check_ptb, head("ptab"), nullptr},
        {"itu", header_check_itu, with_le32(itu, 8, 5000), "itu", 5000, 104},
        {"itu below 12", header_check_itu, with_le32(itu, 8, 11), nullptr},
        {"wv", header_check_wv, with_le32(head("wvpk"), 4, 1000), "wv", 0, 1008},
        {"wv later block", header_check_wv, with_le32(with_le32(head("wvpk"), 4, 1000), 16, 4000), nullptr},
        {"wv short block", header_check_wv, with_le32(head("wvpk"), 4, 23), nullptr},
        {"au", header_check_au, au(24, 1000), "au", 1024, 111},
        {"au size unknown", header_check_au, au(24, 0xFFFFFFFF), "au", 0, 111},
        {"au small", header_check_au, au(24, 86), nullptr},
        {"au header 23", header_check_au, au(23, 1000), nullptr},
        {"au encoding 28", header_check_au, au(24, 1000, 28), nullptr},
        {"au encoding 0", header_check_au, au(24, 1000, 0), nullptr},
        {"au 257 channels", header_check_au, au(24, 1000, 1, 257), nullptr},
        {"au 64-bit end", header_check_au, au(0xFFFFFFF0, 0xFFFFFFF0), "au", 0x1FFFFFFE0ull, 111},
        {"aiff", header_check_aif, with_be32(head("FORMxxxxAIFF"), 4, 1000), "aif", 1008},
        {"aifc", header_check_aif, with_be32(head("FORMxxxxAIFC"), 4, 1000), "aif", 1008},
        {"aif 64-bit end", header_check_aif, with_be32(head("FORMxxxxAIFF"), 4, 0xFFFFFFFF), "aif", 0x100000007ull},
        {"aif short", header_check_aif, with_be32(head("FORMxxxxAIFF"), 4, 3), nullptr},
        {"8svx", header_check_aif, with_be32(head("FORMxxxx8SVX"), 4, 1000), nullptr},
        {"rx2", header_check_rx2, with_be32(rx2, 4, 3000), "rx2", 3008},
        {"rx2 short", header_check_rx2, with_be32(rx2, 4, 3), nullptr},
        {"cat of another form", header_check_rx2, with_be32(head("CAT xxxxREX1HEAD"), 4, 3000), nullptr},
        {"ape old", header_check_ape, ape_old(2, 44100, 10), "ape"},
        {"ape old 3 channels", header_check_ape, ape_old(3, 44100, 10), nullptr},
        {"ape old no rate", header_check_ape, ape_old(1, 0, 10), nullptr},
        {"ape old no frames", header_check_ape, ape_old(1, 44100, 0), nullptr},
        {"ape new", header_check_ape, ape_new(52, 44, 1), "ape"},
        {"ape new no stored header", header_check_ape, ape_new(52, 0, 2), "ape"},
        {"ape new stored header 23", header_check_ape, ape_new(52, 23, 2), nullptr},
        {"ape new descriptor 51", header_check_ape, ape_new(51, 44, 2), nullptr},
        {"ape new 0 channels", header_check_ape, ape_new(52, 44, 0), nullptr},
        {"ape descriptor past the buffer", header_check_ape, with_le32(ape_new(52, 44, 1), 8, 0xFFFFFFF0), nullptr},
        {"xm", header_check_xm, head("Extended Module: "), "xm", 0, 365},
        {"mid", header_check_mid, with(head("MThd"), 4, {0, 0, 0, 6, 0, 1, 0, 3}), "mid", 14},
        {"mid format 3", header_check_mid, with(head("MThd"), 4, {0, 0, 0, 6, 0, 3, 0, 3}), nullptr},
        {"mid no track", header_check_mid, with(head("MThd"), 4, {0, 0, 0, 6, 0, 0, 0, 0}), nullptr},
        {"amr", header_check_amr, with(head("#!AMR\n"), 6, {0x04}), "amr", 6},
        {"amr continued frame", header_check_amr, with(head("#!AMR\n"), 6, {0x84}), nullptr},
        {"amr padding bits", header_check_amr, with(head("#!AMR\n"), 6, {0x05}), nullptr},
        {"amr zeros", header_check_amr, head("#!AMR\n"), nullptr},
        {"amr mode 0 then data", header_check_amr, with(head("#!AMR\n"), 7, {0x01}), "amr", 6},
        {"caf", header_check_caf, with(head("caff"), 4, {0, 1, 0, 0, 'd', 'e', 's', 'c', 0, 0, 0, 0, 0, 0, 0, 32}),
         "caf", 8, 20},
        {"caf negative description", header_check_caf, with(head("caff"), 4, {0, 1, 0, 0, 'd', 'e', 's', 'c', 0x80}),
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // in stays empty, standing for no file in progress. nf is built with 4096, the argument
        // the other tests use for the block size.
        Record in, nf(4096);
        // ASSERT ends the row on a wrong accept or refuse, so the field checks never read a record
        // the check did not fill.
        ASSERT_EQ(c.extension != nullptr ? 1 : 0, check(c.check, c.bytes, in.f, nf.f));
        if (c.extension == nullptr)
            continue;
        EXPECT_STREQ(c.extension, nf->extension);
        EXPECT_EQ(c.expected, nf->expected_size);
        EXPECT_EQ(c.min_size, nf->min_size);
        EXPECT_EQ(c.time, nf->time);
    }
}

// Ogg: a page header with the given header-type byte and one segment.
bytes_t ogg_page(uint8_t type, size_t segment = 100)
{
    // Page layout: "OggS", version 0 at 4, header type at 5, zeros to 26, a segment count of 1 at
    // 26 and the segment length at 27. Then come segment bytes of 0x11, 28 + segment in all.
    // segment is cast to a byte, so it must stay below 256.
    bytes_t b;
    put(b, 0, {'O', 'g', 'g', 'S', 0, type});
    b.resize(26, 0);
    put(b, 26, {1, uint8_t(segment)});
    b.resize(28 + segment, 0x11);
    return b;
}

// Type 0x00 is a continuation page and 0x02 begins a stream. Whether a continuation may start a
// new file depends on the in-progress record's format, its cursor (expected_size), its size and
// the block size.
TEST(OggHeader, PagesThatContinueTheFileInProgressStartNothing)
{
    const bytes_t bos = ogg_page(0x02);
    const bytes_t cont = ogg_page(0x00);
    // The first two rows differ only in the cursor. With size 8192, a cursor of 8192 (the page is
    // where the walk stands) is refused and 9000 is accepted.
    struct Case {
        const char *name;
        const bytes_t &page;
        const format_desc_t *in_progress;
        uint32_t blocksize;
        uint64_t cursor, size;
        bool accepted;
    } cases[] = {
        {"continuation where the cursor stands", cont, &format_ogg, 4096, 8192, 8192, false},
        {"continuation elsewhere", cont, &format_ogg, 4096, 9000, 8192, true},
        {"continuation, blocks without a walk", cont, &format_ogg, 256, 9000, 8192, false},
        {"continuation with no Ogg in progress", cont, nullptr, 4096, 0, 0, true},
        {"continuation inside another format", cont, &format_mp3, 4096, 8192, 8192, true},
        {"beginning of a stream", bos, &format_ogg, 4096, 8192, 8192, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both records take the row's block size. With 256, the continuation is refused even
        // though the cursor is elsewhere.
        Record in(c.blocksize), nf(c.blocksize);
        if (c.in_progress != nullptr)
            in.of(c.in_progress);
        in->expected_size = c.cursor;
        in->size = c.size;
        EXPECT_EQ(c.accepted ? 1 : 0, check(header_check_ogg, c.page, in.f, nf.f));
    }
}

// The packet after the page header decides the extension: 0x80 "theora" at offset 28, the first
// segment byte, gives ogm; the same bytes later in the segment give ogv; 0x01 "vorbis" gives ogg.
// The page walk is kept only from a block size of 283. The longest Ogg page header is 27 + 255 =
// 282 bytes.
TEST(OggHeader, TheoraStreamsAndBlockSizes)
{
    bytes_t theora_first = ogg_page(0x02);
    put(theora_first, 28, {0x80, 't', 'h', 'e', 'o', 'r', 'a'});
    bytes_t theora_second = ogg_page(0x02);
    put(theora_second, 120, {0x80, 't', 'h', 'e', 'o', 'r', 'a'});
    bytes_t vorbis = ogg_page(0x02);
    put(vorbis, 28, {0x01, 'v', 'o', 'r', 'b', 'i', 's'});
    struct Case {
        const bytes_t &page;
        uint32_t blocksize;
        const char *extension;
        bool walked;
    } cases[] = {
        {theora_first, 4096, "ogm", true}, {theora_second, 4096, "ogv", true}, {vorbis, 4096, "ogg", true},
        {vorbis, 283, "ogg", true},        {vorbis, 282, "ogg", false},        {vorbis, 256, "ogg", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.extension) + " @" + std::to_string(c.blocksize));
        Record in, nf(c.blocksize);
        ASSERT_EQ(1, check(header_check_ogg, c.page, in.f, nf.f));
        EXPECT_STREQ(c.extension, nf->extension);
        EXPECT_EQ(c.walked ? block_check_ogg : nullptr, nf->block_check);
        // One page does not tell the length of the stream, so the header check leaves the cursor
        // at 0.
        EXPECT_EQ(0u, nf->expected_size);
    }
    // The page walk: each page's length from its segment table, up to bytes that are
    // not a page.
    bytes_t stream = ogg_page(0x02, 30);
    for (size_t n : {255, 0, 17}) {
        bytes_t page = ogg_page(0x00, n);
        // Raises the segment count to 3. The table entries 255, 255, n then overwrite the old
        // length byte and the first two segment bytes.
        page[26] = 3;
        put(page, 27, {255, 255, uint8_t(n)});
        page.resize(27 + 3 + 255 + 255 + n, 0x22);
        stream.insert(stream.end(), page.begin(), page.end());
    }
    const uint64_t end = stream.size();
    // The 0x4F filler never forms "OggS", so the walk must stop exactly at end.
    stream.resize(end + 300, 0x4F);
    // The block check is set by hand here, with no header check, so the walk starts from a zero
    // cursor.
    Record f(512);
    f->block_check = block_check_ogg;
    EXPECT_EQ(DC_STOP, feed(stream, f.f, 512));
    EXPECT_EQ(end, f->expected_size);
}

// AMR: the header, then frames.
bytes_t amr(std::initializer_list<uint8_t> types)
{
    // Frame length in bytes, header byte included, indexed by the 4-bit type. Types 0-7 are speech
    // modes, 8 is comfort noise (6 bytes), and 9-15 take one byte each.
    static const uint8_t lengths[16] = {13, 14, 16, 18, 20, 21, 27, 32, 6, 1, 1, 1, 1, 1, 1, 1};
    bytes_t b;
    put(b, 0, "#!AMR\n");
    for (uint8_t t : types) {
        const size_t at = b.size();
        b.resize(at + lengths[t & 15], 0x5A);
        // The type goes in bits 3-6 with bit 2 set. Bit 7 and bits 0-1 stay clear, which the
        // refused header rows (0x84, 0x05) show must be so.
        b[at] = static_cast<uint8_t>((t & 15) << 3 | 0x04);
    }
    return b;
}

// Each stream is followed by one bad header byte and 40 filler bytes. At both 16- and 512-byte
// blocks, the walk must stop with the cursor at the stream's length. 0x84 sets bit 7, 0x80 is bit
// 7 alone and 0x01 sets a padding bit.
TEST(AmrBlockCheck, FramesOfEveryTypeToTheFirstBadHeader)
{
    struct Case {
        const char *name;
        bytes_t stream;
        uint8_t after; // the byte after the frames
    } cases[] = {
        {"the eight speech modes", amr({0, 1, 2, 3, 4, 5, 6, 7, 7, 0}), 0x84},
        // Silence suppression: comfort noise (6 bytes) and no-data frames (1 byte).
        {"comfort noise and no data", amr({7, 8, 15, 15, 15, 8, 15, 7, 0}), 0x84},
        {"reserved types", amr({9, 10, 11, 12, 13, 14, 0}), 0x84},
        {"bit 7 ends it", amr({0, 0, 0}), 0x80},
        {"padding bits end it", amr({0, 0, 0}), 0x01},
    };
    for (const Case &c : cases) {
        for (uint32_t bs : {16u, 512u}) {
            SCOPED_TRACE(std::string(c.name) + " @" + std::to_string(bs));
            bytes_t data = c.stream;
            data.push_back(c.after);
            data.resize(data.size() + 40, 0x5A);
            Record in, nf(bs);
            ASSERT_EQ(1, check(header_check_amr, data, in.f, nf.f));
            EXPECT_EQ(DC_STOP, feed(data, nf.f, bs));
            EXPECT_EQ(c.stream.size(), nf->expected_size);
        }
    }
    // A stream that ends in zeros ends there.
    bytes_t zeros = amr({1, 2, 3});
    const uint64_t end = zeros.size();
    zeros.resize(end + 64, 0);
    Record f(512);
    // Starts the cursor just after the 6-byte "#!AMR\n", where the accepted header rows leave it.
    f->expected_size = 6;
    f->block_check = block_check_amr;
    EXPECT_EQ(DC_STOP, feed(zeros, f.f, 512));
    EXPECT_EQ(end, f->expected_size);
}

// 0x7C is type 15 with bit 2 set, a one-byte no-data frame. Every byte of the 12288 is a frame, so
// the walk advances one byte at a time and asks for more data instead of stopping.
TEST(AmrBlockCheck, AWindowOfNoDataFramesIsWalkedByteByByte)
{
    bytes_t data;
    put(data, 0, "#!AMR\n");
    data.resize(3 * 4096, 0x7C);
    for (uint32_t bs : {512u, 4096u}) {
        Record f(bs);
        f->expected_size = 6;
        f->block_check = block_check_amr;
        EXPECT_EQ(DC_CONTINUE, feed(data, f.f, bs, 0));
        // The cursor must reach at least 5 bytes short of the 12288-byte end.
        EXPECT_GE(f->expected_size + 5, data.size());
    }
}

// A 14-byte header: "MThd", length 6, format 1, declared track count at 10 and 480 at 12. Each
// track is "MTrk", a big-endian length and that many 0x90 bytes, and after is appended last.
bytes_t midi(uint16_t declared, std::initializer_list<uint32_t> tracks, const std::string &after = "")
{
    bytes_t b;
    put(b, 0, {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1});
    put_be16(b, 10, declared);
    put_be16(b, 12, 480);
    for (uint32_t n : tracks) {
        const size_t at = b.size();
        put(b, at, "MTrk");
        put_be32(b, at + 4, n);
        b.resize(at + 8 + n, 0x90);
    }
    put(b, b.size(), after);
    return b;
}

TEST(MidiChecks, TracksAreWalkedAndCountedOnTheWrittenFile)
{
    // The block check walks the "MTrk" chunks; other data ends the file.
    const bytes_t three = midi(3, {100, 700, 30}, "XXXXXXXXXXXX");
    for (uint32_t bs : {8u, 512u}) {
        Record in, nf(bs);
        ASSERT_EQ(1, check(header_check_mid, three, in.f, nf.f));
        EXPECT_EQ(final_check_mid, nf->final_check);
        EXPECT_EQ(DC_STOP, feed(three, nf.f, bs));
        EXPECT_EQ(three.size() - 12, nf->expected_size);
    }
    // With blocks of 4 bytes there is no block check and no cursor.
    Record in, small(4);
    ASSERT_EQ(1, check(header_check_mid, three, in.f, small.f));
    EXPECT_EQ(nullptr, small->block_check);
    EXPECT_EQ(0u, small->expected_size);
    EXPECT_EQ(final_check_mid, small->final_check);

    // Only the first row keeps a size: 14 + 3 * 8 + 830 = 868, with the 500 trailing bytes cut
    // off. A declared track that is missing, a track cut short by 5 bytes, a length past the end
    // and a bare 10-byte header each give 0.
    struct Case {
        const char *name;
        bytes_t file;
        uint64_t size; // after the final check
    } cases[] = {
        {"every track, then more data", midi(3, {100, 700, 30}, std::string(500, 'x')), 14 + 3 * 8 + 830},
        {"three declared, two there", midi(3, {100, 700}, "MThd" + std::string(200, 'x')), 0},
        {"the last track cut", bytes_t(three.begin(), three.end() - 12 - 5), 0},
        {"a track length past the end", [] {
             bytes_t b = midi(1, {10});
             // Offset 18 is the first track's length field, 14 + 4.
             put_be32(b, 18, 0xFFFFFFFF);
             return b;
         }(),
         0},
        {"header only", bytes_t(three.begin(), three.begin() + 10), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Record f;
        // The final check reads the bytes given to Written as the written copy and sets f->size.
        // Zero marks a refused copy.
        Written w(f.f, c.file);
        final_check_mid(f.f);
        EXPECT_EQ(c.size, f->size);
    }
    Record f;
    // A complete sample file must keep its whole size.
    const bytes_t tune = audio("tune.mid");
    Written w(f.f, tune);
    final_check_mid(f.f);
    EXPECT_EQ(tune.size(), f->size);
}

// A chunk of a Core Audio file: type, 64-bit size, data.
void caf_chunk(bytes_t &b, const std::string &type, uint64_t size, size_t data)
{
    // The declared 64-bit size is written as two big-endian halves at +4 and +8, separately from
    // the data count. This lets a chunk declare a hostile size while the buffer holds only data
    // bytes of 0x61.
    const size_t at = b.size();
    put(b, at, type);
    put_be32(b, at + 4, static_cast<uint32_t>(size >> 32));
    put_be32(b, at + 8, static_cast<uint32_t>(size));
    b.resize(at + 12 + data, 0x61);
}

// 8 bytes ("caff", version 1, flags 0) plus a 12 + 32-byte "desc" chunk: 52 bytes.
bytes_t caf_head()
{
    bytes_t b;
    put(b, 0, {'c', 'a', 'f', 'f', 0, 1, 0, 0});
    caf_chunk(b, "desc", 32, 32);
    return b;
}

TEST(CafBlockCheck, ChunksToTheFirstBytesThatAreNotAChunk)
{
    for (uint32_t bs : {16u, 512u, 4096u}) {
        SCOPED_TRACE(bs);
        bytes_t file = caf_head();
        caf_chunk(file, "free", 700, 700);
        caf_chunk(file, "data", 3000, 3000);
        // 52 + 712 + 3012 = 3776.
        const uint64_t end = file.size();
        // A zero byte ends it at the cursor (not one byte before it), and so do bytes
        // that are not a four-character type.
        for (uint8_t after : {0x00, 0x01, 0xFF}) {
            bytes_t data = file;
            // The 0x61 filler reads as "aaaa", a valid four-character type, which is why the byte
            // at end is overwritten in each round.
            data.resize(end + 64, 0x61);
            data[end] = after;
            Record in, nf(bs);
            ASSERT_EQ(1, check(header_check_caf, data, in.f, nf.f));
            EXPECT_EQ(DC_STOP, feed(data, nf.f, bs));
            EXPECT_EQ(end, nf->expected_size) << int(after);
        }
    }
}

// A "data" chunk declaring UINT64_MAX has no known end. The walk drops both checks, clears the
// cursor and lets the file run on.
TEST(CafBlockCheck, AudioDataOfUnknownSizeRunsToTheNextFile)
{
    bytes_t file = caf_head();
    caf_chunk(file, "data", UINT64_MAX, 5000);
    Record in, nf(512);
    ASSERT_EQ(1, check(header_check_caf, file, in.f, nf.f));
    EXPECT_EQ(DC_CONTINUE, feed(file, nf.f, 512));
    EXPECT_EQ(nullptr, nf->block_check);
    EXPECT_EQ(nullptr, nf->final_check);
    EXPECT_EQ(0u, nf->expected_size);
}

TEST(CafBlockCheck, SizesNearTwoToThe63MoveTheCursorWithoutWrapping)
{
    // The data chunk starts at 52. The cursor must land at 52 + 12 + size, for example 2^63 + 63
    // for INT64_MAX, without passing 2^64.
    for (uint64_t size : {uint64_t{INT64_MAX} - 12, uint64_t{INT64_MAX}, uint64_t{1} << 62}) {
        bytes_t file = caf_head();
        caf_chunk(file, "data", size, 600);
        const uint64_t at = file.size() - 612;
        Record f(512);
        // The cursor starts just past the 8-byte file header, on the "desc" chunk.
        f->expected_size = 8;
        f->block_check = block_check_caf;
        EXPECT_EQ(DC_CONTINUE, feed(file, f.f, 512));
        EXPECT_EQ(at + size + 12, f->expected_size);
    }
}

// An "APETAGEX" block (96 bytes) and a 128-byte "TAG" block follow the stream. The walk must pass
// both and stop at end, not in the 0x13 filler of two blocks plus 64 bytes.
TEST(WvBlockCheck, BlocksAndTagsToTheStreamEnd)
{
    const bytes_t stream = audio("wavpack.wv");
    bytes_t ape;
    put(ape, 0, "APETAGEX");
    put_le32(ape, 8, 2000);
    put_le32(ape, 12, 64);
    ape.resize(96, 0x20);
    bytes_t tag(128, ' ');
    put(tag, 0, "TAG");
    for (uint32_t bs : {16u, 512u, 4096u}) {
        SCOPED_TRACE(bs);
        bytes_t file = stream;
        file.insert(file.end(), ape.begin(), ape.end());
        file.insert(file.end(), tag.begin(), tag.end());
        const uint64_t end = file.size();
        file.resize(end + 2 * bs + 64, 0x13);
        Record in, nf(bs);
        ASSERT_EQ(1, check(header_check_wv, file, in.f, nf.f));
        EXPECT_EQ(DC_STOP, feed(file, nf.f, bs));
        EXPECT_EQ(end, nf->expected_size);
    }
    // With block size 8 the header check keeps block_check_wv, and with 4 it sets none.
    Record in, walked(8), kept(4);
    ASSERT_EQ(1, check(header_check_wv, stream, in.f, walked.f));
    EXPECT_EQ(block_check_wv, walked->block_check);
    ASSERT_EQ(1, check(header_check_wv, stream, in.f, kept.f));
    EXPECT_EQ(nullptr, kept->block_check);
}

// Frames are 33 bytes, each starting with a byte from 0xD0 to 0xDF. The header check tests only
// the frames that start inside the block. 66 bytes hold two frames and are refused, while 99 hold
// three and are accepted.
TEST(GsmHeader, ThreeFramesOrMoreInTheBlock)
{
    bytes_t frames(1024, 0x11);
    for (size_t at = 0; at < frames.size(); at += 33)
        frames[at] = static_cast<uint8_t>(0xD0 | (at % 16));
    bytes_t bad_at_495 = frames;
    // 495 = 15 * 33 is the sixteenth frame's first byte, 528 = 16 * 33 the seventeenth (past 512),
    // and 66 = 2 * 33 the third.
    bad_at_495[495] = 0x11;
    bytes_t bad_at_528 = frames;
    bad_at_528[528] = 0x11;
    bytes_t bad_at_66 = frames;
    bad_at_66[66] = 0x11;
    struct Case {
        const char *name;
        const bytes_t &bytes;
        uint32_t blocksize;
        const format_desc_t *in_progress;
        bool accepted;
    } cases[] = {
        {"66: two frames tested", frames, 66, nullptr, false},
        {"99: three frames tested", frames, 99, nullptr, true},
        {"99: third frame bad", bad_at_66, 99, nullptr, false},
        {"512: sixteen frames", frames, 512, nullptr, true},
        {"512: the sixteenth bad", bad_at_495, 512, nullptr, false},
        {"512: the seventeenth is not looked at", bad_at_528, 512, nullptr, true},
        {"inside a GSM file", frames, 512, &format_gsm, false},
        {"inside another file", frames, 512, &format_mp3, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A GSM file already in progress refuses the block, while one of another format does not.
        Record in(c.blocksize), nf(c.blocksize);
        if (c.in_progress != nullptr)
            in.of(c.in_progress);
        ASSERT_EQ(c.accepted ? 1 : 0, check(header_check_gsm, c.bytes, in.f, nf.f));
        if (!c.accepted)
            continue;
        EXPECT_EQ(33u, nf->min_size);
        EXPECT_EQ(block_check_gsm, nf->block_check);
    }
    // The walk: frames up to the first byte outside 0xD0-0xDF.
    Record f(512);
    f->block_check = block_check_gsm;
    EXPECT_EQ(DC_STOP, feed(bad_at_528, f.f, 512));
    EXPECT_EQ(528u, f->expected_size);
}

// The expected-size pair's final check on written copies: cut to the expected size,
// rejected when shorter.
TEST(AudioFinal, ExpectedSizesCutOrRejectTheWrittenCopy)
{
    // Each sample file is checked, walked when needed, then final-checked on a copy 3000 bytes too
    // long (cut to the file's size) and on one a byte short (size 0).
    struct Case {
        const char *file;
        header_check_t check;
    } cases[] = {
        {"sound.au", header_check_au},   {"sound.aiff", header_check_aif}, {"ra4.ra", header_check_ra},
        {"project.flp", header_check_flp}, {"library.itu", header_check_itu}, {"loop.rx2", header_check_rx2},
        {"seekable.caf", header_check_caf}, {"tune.mid", header_check_mid},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const bytes_t data = audio(c.file);
        Record in, nf(512);
        ASSERT_EQ(1, check(c.check, data, in.f, nf.f));
        // The walk runs only for formats whose cursor comes from the walk. Where
        // block_check_expected_size is set, the header check already knows the size.
        if (nf->block_check != nullptr && nf->block_check != block_check_expected_size)
            feed(data, nf.f, 512);
        bytes_t longer = data;
        longer.resize(data.size() + 3000, 0x77);
        {
            Written w(nf.f, longer);
            nf->final_check(nf.f);
            EXPECT_EQ(data.size(), nf->size);
        }
        bytes_t shorter(data.begin(), data.end() - 1);
        Written w(nf.f, shorter);
        nf->final_check(nf.f);
        EXPECT_EQ(0u, nf->size);
    }
}

// A FastTracker II module: header, patterns of the given packed sizes, instruments
// with the given sample lengths (none: an instrument without samples).
bytes_t xm(std::initializer_list<uint16_t> patterns, std::initializer_list<std::vector<uint32_t>> instruments)
{
    bytes_t b;
    put(b, 0, "Extended Module: ");
    b.resize(336, 0);
    put_le32(b, 60, 276);
    put_le16(b, 70, static_cast<uint16_t>(patterns.size()));
    put_le16(b, 72, static_cast<uint16_t>(instruments.size()));
    for (uint16_t p : patterns) {
        const size_t at = b.size();
        put_le32(b, at, 9);
        put(b, at + 4, {0, 64, 0});
        put_le16(b, at + 7, p);
        b.resize(at + 9 + p, 0x80);
    }
    for (const std::vector<uint32_t> &samples : instruments) {
        const size_t at = b.size();
        put_le32(b, at, samples.empty() ? 29 : 263);
        put_le16(b, at + 27, static_cast<uint16_t>(samples.size()));
        b.resize(at + (samples.empty() ? 29 : 263), 0);
        uint64_t data = 0;
        for (uint32_t length : samples) {
            const size_t s = b.size();
            put_le32(b, s, length);
            b.resize(s + 40, 0);
            data += length;
        }
        b.resize(b.size() + data, 0x3C);
    }
    return b;
}

// Turns every log bit on for the object's life and restores the previous mask in the destructor,
// so the expected log lines appear here and the mask does not leak into later tests.
struct LogDetail {
    uint32_t old = set_log_mask(0xFFFFFFFFu);
    ~LogDetail() { set_log_mask(old); }
};

TEST(XmFinal, PatternsInstrumentsAndSamplesOfTheWrittenModule)
{
    LogDetail detail;
    {
        const bytes_t module = audio("module.xm");
        Record f;
        Written w(f.f, module);
        testsupport::LogCapture log;
        final_check_xm(f.f);
        EXPECT_EQ(module.size(), f->size);
        EXPECT_EQ("xm: 2 patterns, 2 instruments\n"
                  "xm: pattern header of size 9\n"
                  "xm: pattern data of size 300\n"
                  "xm: pattern header of size 9\n"
                  "xm: pattern data of size 200\n"
                  "xm: instrument header of size 29\n"
                  "xm: instrument with 0 samples\n"
                  "xm: instrument header of size 263\n"
                  "xm: instrument with 2 samples\n"
                  "xm: sample with length of 1500\n"
                  "xm: sample with length of 700\n",
                  log.text());
    }
    struct Case {
        const char *name;
        bytes_t file;
        uint64_t size;      // after the check
        uint64_t error;     // the error offset
        const char *logged; // a line the log holds
    } cases[] = {
        {"more data after the module", [] {
             // 336 + (9 + 10) + 29 + 263 + 40 + 20 = 707 bytes of module. The final check must cut
             // the 999 extra bytes.
             bytes_t b = xm({10}, {{}, {20}});
             b.resize(b.size() + 999, 0x55);
             return b;
         }(),
         336 + 19 + 29 + 263 + 40 + 20, 0, "xm: sample with length of 20\n"},
        {"pattern header of 10", [] {
             bytes_t b = xm({10}, {});
             put_le32(b, 336, 10);
             return b;
         }(),
         0, 336, "xm: lost sync at pos 336\n"},
        {"instrument header below 29", [] {
             bytes_t b = xm({}, {{}});
             put_le32(b, 336, 28);
             return b;
         }(),
         0, 336, "xm: lost sync at pos 336\n"},
        {"samples behind a header of 243", [] {
             bytes_t b = xm({}, {{10}});
             // 243 is above the 29-byte minimum but below 263, and this instrument has a sample.
             // The check refuses at 336 with its own message.
             put_le32(b, 336, 243);
             return b;
         }(),
         0, 336, "xm: UNEXPECTED HEADER SIZE OF 243,  PLEASE REPORT THE FILE!\n"},
        {"sample data past the end", [] {
             bytes_t b = xm({}, {{1000}});
             // One byte short of the sample data, so the summed end passes the copy's end.
             b.resize(b.size() - 1);
             return b;
         }(),
         0, 336, "xm: lost sync at pos"},
        // Two lengths of 0xFFFFFFFF sum past 32 bits: never a small end.
        {"sample lengths summed in 64 bits", [] {
             bytes_t b = xm({}, {{0, 0}});
             // 336 + 263 and the next 40 bytes are the two sample length fields. 2 * 0xFFFFFFFF =
             // 0x1FFFFFFFE stays past the copy's end only when summed in 64 bits.
             put_le32(b, 336 + 263, 0xFFFFFFFF);
             put_le32(b, 336 + 263 + 40, 0xFFFFFFFF);
             b.resize(b.size() + 64, 0);
             return b;
         }(),
         0, 336, "xm: sample with length of 4294967295\n"},
        {"counts of 65535, lengths past the end", [] {
             bytes_t b = xm({}, {});
             put_le16(b, 70, 65535);
             put_le16(b, 72, 65535);
             put_le32(b, 336, 9);
             // 343 = 336 + 7, the first pattern's packed size. 0xFFFF bytes cannot fit in the 200
             // that follow.
             put_le16(b, 343, 0xFFFF);
             b.resize(b.size() + 200, 0);
             return b;
         }(),
         0, 336, "xm: 65535 patterns, 65535 instruments\n"},
        {"cut in its header", [] {
             bytes_t b = xm({}, {});
             // 71 bytes cut the count fields at 70..73, so sync is lost at 70.
             b.resize(71);
             return b;
         }(),
         0, 336, "xm: lost sync at pos 70\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Record f;
        // Set beforehand so the row proves the final check resets offset_ok to 0.
        f->offset_ok = 5;
        Written w(f.f, c.file);
        testsupport::LogCapture log;
        final_check_xm(f.f);
        EXPECT_EQ(c.size, f->size);
        EXPECT_EQ(c.error, f->offset_error);
        EXPECT_EQ(0u, f->offset_ok);
        EXPECT_NE(std::string::npos, log.text().find(c.logged)) << log.text();
    }
}

} // namespace
