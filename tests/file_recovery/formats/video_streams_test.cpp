// MPEG program and transport streams, atom-based movies and Matroska: header checks
// on real files and hand-built bytes, block checks fed as the pass does, final checks
// on written copies and renames.
#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/video.h"
#include "formats_test_util.h"
#include "support/format_harness.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <string>

using namespace fmttest;

namespace {

// --- MPEG program streams -------------------------------------------------------

// An MPEG-1 pack header; a zero clock reference when first.
bytes_t mpeg1_pack(bool first)
{
    if (first)
        return {0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x00, 0x01};
    return {0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x07, 0x12, 0x35, 0x80, 0x1B, 0x91};
}

// A padding packet of n bytes in all.
bytes_t padding(uint16_t n)
{
    bytes_t b = {0x00, 0x00, 0x01, 0xBE};
    // The stored length counts only the bytes after the six-byte prefix, so padding(100) stores 94
    // and mpg_header_size sizes that packet as 100. Every caller passes n of at least 6, so the
    // subtraction stays in range.
    put_be16(b, 4, static_cast<uint16_t>(n - 6));
    // Filling the body with 0xFF makes the packet exactly n bytes long, so whatever the caller
    // appends next starts right at offset n.
    b.resize(n, 0xFF);
    return b;
}

// Joins the parts end to end in the given order. The tests build streams, atom runs and EBML
// headers with it.
bytes_t cat(std::initializer_list<bytes_t> parts)
{
    bytes_t b;
    for (const bytes_t &p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

// mpg_header_size gives the byte length of the header that starts the buffer. It gives 0 when the
// header is cut short, lacks its marker, has a code it does not size, or when no start code opens
// the buffer.
TEST(MpegHeaders, HeaderSizeRule)
{
    const bytes_t seq = {0x00, 0x00, 0x01, 0xB3, 0x04, 0x00, 0x30, 0x13, 0x01, 0x2C, 0x20, 0x00};
    // Builds a sequence header with flag byte 11 set, padded with 0x10 to length, and with byte 75
    // set when it exists. seq_with(0x02, 140, 0x01) loads both matrices, so 12 + 64 + 64 = 140.
    // seq_with(0x02, 70, 0) ends before the 76 bytes an intra matrix needs, so it sizes as 0.
    auto seq_with = [&](uint8_t flags, size_t length, uint8_t byte75) {
        bytes_t b = seq;
        b[11] = flags;
        b.resize(length, 0x10);
        if (length > 75)
            b[75] = byte75;
        return b;
    };
    const struct {
        const char *what;
        bytes_t bytes;
        uint32_t size;
    } cases[] = {
        {"sequence header", seq, 12},
        // 64 bytes for each quantiser matrix loaded: the non-intra flag is bit 0 of
        // byte 75 after an intra matrix, else of byte 11.
        {"sequence header, intra matrix", seq_with(0x02, 140, 0x00), 76},
        {"sequence header, non-intra matrix", seq_with(0x01, 140, 0x00), 76},
        {"sequence header, both matrices", seq_with(0x02, 140, 0x01), 140},
        {"sequence header, intra matrix cut", seq_with(0x02, 70, 0), 0},
        {"sequence header without marker", with(seq, 10, {0x00}), 0},
        {"sequence extension", {0x00, 0x00, 0x01, 0xB5, 0x14, 0x8A, 0x00, 0x01, 0x00, 0x00}, 10},
        {"display extension", {0x00, 0x00, 0x01, 0xB5, 0x22, 0x00, 0x02, 0x00, 0x00, 0x00}, 9},
        {"display extension with colour", {0x00, 0x00, 0x01, 0xB5, 0x23, 0, 0, 0, 0, 0x02, 0, 0}, 12},
        {"picture coding extension", {0x00, 0x00, 0x01, 0xB5, 0x8F, 0xFF, 0xF3, 0x41, 0x80, 0x00}, 9},
        {"picture coding extension, composite", {0x00, 0x00, 0x01, 0xB5, 0x8F, 0xFF, 0xF3, 0x41, 0xC0, 0}, 11},
        {"other extension", {0x00, 0x00, 0x01, 0xB5, 0x54, 0, 0, 0, 0, 0}, 0},
        {"group of pictures", {0x00, 0x00, 0x01, 0xB8, 0x00, 0x48}, 8},
        {"program end", {0x00, 0x00, 0x01, 0xB9}, 4},
        {"pack, MPEG-1", mpeg1_pack(false), 12},
        {"pack, MPEG-2 with stuffing",
         {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xFA}, 16},
        {"padding packet", padding(100), 100},
        {"sequence end", {0x00, 0x00, 0x01, 0xB7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {"reserved code", {0x00, 0x00, 0x01, 0xBC, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {"no start code", {0x00, 0x01, 0x01, 0xBA, 0x21, 0, 1, 0, 1, 0x80, 0, 1, 0, 0}, 0},
        {"packet cut before its length", {0x00, 0x00, 0x01, 0xE0, 0x00}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A case passes only on an exact match, and 0 counts as the answer for every refused
        // header.
        EXPECT_EQ(c.size, mpg_header_size(c.bytes.data(), c.bytes.size()));
    }
}

// header_check_mpg_pack follows the chain of headers from a first pack and refuses a chain that
// meets a sequence end code too early.
TEST(MpegHeaders, ChainMustHoldInTheFirst512Bytes)
{
    // Padding packets up to a sequence end code: refused while its start code lies
    // before offset 498, where the chain stops looking.
    for (uint16_t at : {200, 497, 498}) {
        SCOPED_TRACE(at);
        // The 12-byte pack plus a padding packet of at - 12 bytes ends exactly at offset at, so
        // the chain reaches the end code written there. At 200 that is 12 + 188.
        bytes_t b = mpeg1_pack(true);
        b = cat({b, padding(static_cast<uint16_t>(at - 12))});
        put(b, at, {0x00, 0x00, 0x01, 0xB7});
        Record none, out;
        // Of the three offsets only 498 is accepted; 200 and 497 are refused.
        EXPECT_EQ(at >= 498 ? 1 : 0, check(header_check_mpg_pack, b, none.f, out.f));
    }
    // The real streams pass.
    for (const char *file : {"mpeg1.mpg", "mpeg2.vob"}) {
        SCOPED_TRACE(file);
        Record none, out;
        // Real streams are accepted as mpg with block_check_mpg and with expected_size 0, which
        // leaves the end for the block check to find.
        ASSERT_EQ(1, check(header_check_mpg_pack, video(file), none.f, out.f));
        EXPECT_STREQ("mpg", out->extension);
        EXPECT_EQ(block_check_mpg, out->block_check);
        EXPECT_EQ(0u, out->expected_size);
    }
}

// Which MPEG headers start a file depends on the record passed as the file in progress: none, a
// mov, or an mpg.
TEST(MpegHeaders, InsideAStreamOnlyAFirstPackStartsAFile)
{
    // A 600-byte padding packet after each head keeps the header chain going well past the first
    // 512 bytes.
    const bytes_t tail = padding(600);
    const bytes_t system = {0x00, 0x00, 0x01, 0xBB, 0x00, 0x0C, 0x80, 0x1B, 0x91, 0x04, 0xE1, 0xFF,
                            0xE0, 0xE0, 0xE8, 0xC0, 0xC0, 0x20};
    const bytes_t sequence = {0x00, 0x00, 0x01, 0xB3, 0x04, 0x00, 0x30, 0x13, 0x01, 0x2C, 0x20, 0x00};
    const bytes_t extension = {0x00, 0x00, 0x01, 0xB5, 0x8F, 0xEF, 0xF3, 0x41, 0x80};
    // A first MPEG-2 pack, which like the first MPEG-1 pack is accepted even inside an mpg stream.
    const bytes_t mpeg2_first = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8};
    const struct {
        const char *what;
        header_check_t hc;
        bytes_t head;
        bool inside_too;
    } cases[] = {
        {"first MPEG-1 pack", header_check_mpg_pack, cat({mpeg1_pack(true), tail}), true},
        {"first MPEG-2 pack", header_check_mpg_pack, cat({mpeg2_first, tail}), true},
        {"later pack", header_check_mpg_pack, cat({mpeg1_pack(false), tail}), false},
        {"system header", header_check_mpg_system, cat({system, tail}), false},
        {"sequence header", header_check_mpg_sequence, cat({sequence, tail}), false},
        {"picture coding extension", header_check_mpg_extension, cat({extension, tail}), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // mpg and mov take the format_mpg and format_mov rows, standing for a file of that format
        // in progress; none has no format set.
        Record none, out, mpg, mov;
        mpg.of(&format_mpg);
        mov.of(&format_mov);
        // Each case's header starts a file when no format or a mov is in progress. With an mpg in
        // progress, only the two first packs do.
        EXPECT_EQ(1, check(c.hc, c.head, none.f, out.f));
        EXPECT_EQ(1, check(c.hc, c.head, mov.f, out.f));
        EXPECT_EQ(c.inside_too ? 1 : 0, check(c.hc, c.head, mpg.f, out.f));
    }
    // A sequence header whose sizes or codes are out of range.
    for (const bytes_t &bad : {with(sequence, 4, {0x00, 0x00}), with(sequence, 7, {0x0F}), with(sequence, 7, {0xF1}),
                               with(sequence, 8, {0x00, 0x00, 0x00})}) {
        Record none, out;
        EXPECT_EQ(0, check(header_check_mpg_sequence, cat({bad, tail}), none.f, out.f));
    }
}

// A pack gets block_check_mpg only when the block size is at least 14. A system header gets it at
// both 8 and 512.
TEST(MpegHeaders, PacksHaveNoBlockCheckBelow14ByteBlocks)
{
    Record none;
    const bytes_t pack = cat({mpeg1_pack(true), padding(600)});
    const bytes_t system = cat({{0x00, 0x00, 0x01, 0xBB, 0x00, 0x0C, 0x80, 0x1B, 0x91, 0x04, 0xE1, 0xFF, 0xE0, 0xE0,
                                 0xE8, 0xC0, 0xC0, 0x20},
                                padding(600)});
    for (uint32_t bs : {8u, 512u}) {
        SCOPED_TRACE(bs);
        Record a(bs), b(bs);
        ASSERT_EQ(1, check(header_check_mpg_pack, pack, none.f, a.f));
        // At block size 8 the pack record is left with no block check; at 512 it has one.
        EXPECT_EQ(bs >= 14 ? block_check_mpg : nullptr, a->block_check);
        ASSERT_EQ(1, check(header_check_mpg_system, system, none.f, b.f));
        EXPECT_EQ(block_check_mpg, b->block_check);
    }
}

// block_check_mpg must stop the stream right after its last packet, on both 512- and 4096-byte
// blocks.
TEST(MpegBlocks, ChainEndsTheStreamAfterItsLastPacket)
{
    for (const char *file : {"mpeg1.mpg", "mpeg2.vob"}) {
        for (uint32_t bs : {512u, 4096u}) {
            SCOPED_TRACE(std::string(file) + " @" + std::to_string(bs));
            bytes_t data = video(file);
            const size_t length = data.size();
            // Three blocks of 0x5A after the stream give the block check bytes it must refuse, so
            // the stop has to fall at the stream's own length.
            data.resize(length + 3 * bs, 0x5A);
            Record f(bs);
            Record none;
            ASSERT_EQ(1, check(header_check_mpg_pack, data, none.f, f.f));
            EXPECT_EQ(DC_STOP, feed(data, f.f, bs));
            EXPECT_EQ(length, f->expected_size);
            // The written copy holds the padded data. final_check_expected_size then cuts the size
            // back to the expected length.
            Written w(f.f, data);
            final_check_expected_size(f.f);
            EXPECT_EQ(length, f->size);
        }
    }
}

// Tests how many zero bytes the block check steps over between packs in a stream that is not made
// of Video CD sectors.
TEST(MpegBlocks, ZeroBytesBeforeAPackAreSteppedOverUpTo64)
{
    // ffmpeg's MPEG-1 stream with zero bytes put before its second pack, then filler.
    const bytes_t mpeg1 = video("mpeg1.mpg");
    // Looks for the second pack's start code; SIZE_MAX means there is none.
    const size_t second = fmttest::find(mpeg1, bytes_t{0x00, 0x00, 0x01, 0xBA}, 1);
    ASSERT_NE(SIZE_MAX, second);
    // With up to 64 zeros the whole stream is kept. From 65 on, the stream ends at the second
    // pack, before the zeros.
    const struct {
        size_t zeros;
        bool through;
    } cases[] = {{1, true}, {20, true}, {64, true}, {65, false}, {600, false}};
    for (const auto &c : cases) {
        for (uint32_t bs : {512u, 4096u}) {
            for (uint8_t filler : {0x00, 0x5A}) {
                SCOPED_TRACE(std::to_string(c.zeros) + " zeros @" + std::to_string(bs) + " filler " +
                             std::to_string(filler));
                // The copy holds the bytes before the second pack, then c.zeros zero bytes, then
                // the rest from the second pack on. length counts the zeros.
                bytes_t data(mpeg1.begin(), mpeg1.begin() + static_cast<long>(second));
                data.resize(second + c.zeros, 0);
                data.insert(data.end(), mpeg1.begin() + static_cast<long>(second), mpeg1.end());
                const size_t length = data.size();
                // Zero filler checks that trailing zeros are not taken as the stream's own; 0x5A
                // filler checks a plain stop.
                data.resize(length + 3 * bs, filler);
                Record none, f(bs);
                ASSERT_EQ(1, check(header_check_mpg_pack, data, none.f, f.f));
                EXPECT_EQ(DC_STOP, feed(data, f.f, bs));
                // Not a stream of Video CD sectors: zeros after its end are not its own.
                EXPECT_EQ(c.through ? length : second, f->expected_size);
            }
        }
    }
}

// A Video CD stream keeps the 20 zero bytes that end its last sector, even when zero filler
// follows.
TEST(MpegBlocks, AVideoCdStreamEndsWithItsLastSectorsZeros)
{
    // Its packs start 2324-byte sectors; the last sector ends with 20 zero bytes.
    const bytes_t vcd = video("vcd.mpg");
    // Guards the fixture: it must be a whole number of 2324-byte sectors and end in 20 zero bytes.
    ASSERT_EQ(0u, vcd.size() % 2324);
    ASSERT_EQ(bytes_t(20, 0), bytes_t(vcd.end() - 20, vcd.end()));
    for (uint32_t bs : {512u, 4096u}) {
        for (uint8_t filler : {0x00, 0x5A}) {
            SCOPED_TRACE(std::to_string(bs) + " filler " + std::to_string(filler));
            bytes_t data = vcd;
            data.resize(vcd.size() + 3 * bs, filler);
            Record none, f(bs);
            ASSERT_EQ(1, check(header_check_mpg_pack, data, none.f, f.f));
            EXPECT_EQ(DC_STOP, feed(data, f.f, bs));
            // For both fillers expected_size is the whole file, its trailing zeros included.
            EXPECT_EQ(vcd.size(), f->expected_size);
        }
    }
}

// --- Transport streams ----------------------------------------------------------

TEST(TransportHeaders, TheStreamsTablesNameThe192BytePacketStreams)
{
    // ffmpeg's stream: a service table, the association table, then the program map,
    // whose registration descriptor stands at 407. Without the service table's packet
    // the map is the second packet, as on discs, and the registration stands at 215.
    const bytes_t m2ts = video("stream.m2ts");
    // The fixture holds at least 64 KiB plus one packet, so the disc copy without its first packet
    // still holds the 64 KiB the header check reads.
    ASSERT_GE(m2ts.size(), 65536u + 192);
    ASSERT_EQ(bytes_t({'H', 'D', 'M', 'V'}), bytes_t(m2ts.begin() + 407, m2ts.begin() + 411));
    // Dropping the first 192-byte packet moves every later offset back by 192, so the registration
    // at 407 stands at 215.
    const bytes_t disc(m2ts.begin() + 192, m2ts.end());
    const struct {
        const char *what;
        bytes_t data;
        size_t registration_at;
        const char *registration;
        const char *extension;
    } cases[] = {
        {"ffmpeg", m2ts, 407, "HDMV", "m2ts"},
        {"ffmpeg HDPR", m2ts, 407, "HDPR", "m2ts"},
        {"ffmpeg SDVS", m2ts, 407, "SDVS", "tod"},
        {"ffmpeg other registration", m2ts, 407, "HDMX", "ts"},
        {"disc layout", disc, 215, "HDMV", "m2ts"},
        {"disc layout SDVS", disc, 215, "SDVS", "tod"},
        // The association table (its section from 201) names another map's packet
        // identifier: nothing says what the stream is.
        {"map not where the table says", with(m2ts, 201 + 11, {0x01}), 407, "HDMV", "ts"},
        // A map (its section from 393) whose program descriptors run past it.
        {"descriptors past the map", with(m2ts, 393 + 10, {0xFF, 0xFF}), 407, "HDMV", "ts"},
    };
    // Each case overwrites the registration's four bytes with c.registration. HDMV and HDPR give
    // m2ts, SDVS gives tod, and any other tag or a broken table chain gives ts.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        bytes_t b = c.data;
        put(b, c.registration_at, std::string(c.registration));
        Record none, out;
        // Whatever the extension, every accepted case gets the same packet minimum, block check,
        // final check and rename.
        ASSERT_EQ(1, check(header_check_m2ts, b, none.f, out.f));
        EXPECT_STREQ(c.extension, out->extension);
        EXPECT_EQ(192u, out->min_size);
        EXPECT_EQ(block_check_m2ts, out->block_check);
        EXPECT_EQ(final_check_truncate_expected, out->final_check);
        EXPECT_EQ(rename_m2ts, out->rename);
    }
    // Either layout is found with the default table, at the registration's place.
    for (const bytes_t *data : {&m2ts, &disc}) {
        // carve_in_filler places the data in filler on 4096-byte blocks and runs the carve with
        // the default table. The file found must be exactly as long as the data.
        const testsupport::carve_result_t r = testsupport::carve_in_filler(*data, 4096);
        ASSERT_TRUE(r.accepted);
        EXPECT_EQ("m2ts", r.file.extension);
        EXPECT_EQ(data->size(), r.file.length);
    }
    // Every sync byte in the buffer counts; a stream being followed is not restarted.
    Record none, out, following;
    // The sync byte of packet 300 lies at 4 + 192 * 300 = 57604, inside the 64 KiB the check
    // reads, so changing it to 0x48 makes the check refuse.
    EXPECT_EQ(0, check(header_check_m2ts, with(m2ts, 4 + 192 * 300, {0x48}), none.f, out.f));
    // A format_ts record given block_check_m2ts stands for a 192-byte stream being followed. The
    // same stream's header is then refused.
    following.of(&format_ts);
    following->block_check = block_check_m2ts;
    EXPECT_EQ(0, check(header_check_m2ts, m2ts, following.f, out.f));
}

// 188-byte transport streams are named ts, those with the camcorder mark m2t. A header where the
// followed stream goes on starts no file.
TEST(TransportHeaders, PlainStreamsAndCamcorderMark)
{
    const bytes_t ts = video("stream.ts");
    const bytes_t camcorder = video("camcorder.ts");
    Record none, a, b;
    // The buffer beyond the stream would break the sync: the header check reads the
    // stream's first 64 KiB only when the stream is that long, so test on its bytes.
    ASSERT_EQ(1, check(header_check_ts, ts, none.f, a.f, ts.size() / 188 * 188));
    EXPECT_STREQ("ts", a->extension);
    ASSERT_EQ(1, check(header_check_ts, camcorder, none.f, b.f, camcorder.size() / 188 * 188));
    EXPECT_STREQ("m2t", b->extension);
    // Like the 192-byte streams, the camcorder stream gets a one-packet minimum size and its own
    // block check.
    EXPECT_EQ(188u, b->min_size);
    EXPECT_EQ(block_check_ts, b->block_check);
    // Refused where the stream in progress goes on.
    Record following, out;
    following.of(&format_m2ts);
    following->block_check = block_check_ts;
    // With size and expected_size both 4096 the header is refused. Moving expected_size one
    // 188-byte packet on, to 4284, lets the same bytes start a file.
    following->size = following->expected_size = 4096;
    EXPECT_EQ(0, check(header_check_ts, ts, following.f, out.f, 188 * 20));
    following->expected_size = 4096 + 188;
    EXPECT_EQ(1, check(header_check_ts, ts, following.f, out.f, 188 * 20));
}

// The default table does not carve 188-byte streams; it does once format_ts is added.
TEST(TransportHeaders, PlainStreamsNeedTheirRowSwitchedOn)
{
    const bytes_t ts = video("stream.ts");
    EXPECT_FALSE(testsupport::carve_in_filler(ts, 512).accepted);
    // defaults_and gives the default enable table with format_ts added. It is passed as
    // carve_in_filler's fourth argument.
    const std::vector<format_enable_t> on = defaults_and(&format_ts);
    EXPECT_TRUE(testsupport::carve_in_filler(ts, 512, {}, on.data()).accepted);
}

// A broken sync byte ends the stream at the start of the packet that holds it, for both 192- and
// 188-byte packets.
TEST(TransportBlocks, BrokenSyncEndsTheStreamAtItsPacket)
{
    const struct {
        const char *file;
        header_check_t hc;
        uint32_t packet;
        uint32_t sync_at;
    } cases[] = {
        {"stream.m2ts", header_check_m2ts, 192, 4},
        {"camcorder.ts", header_check_ts, 188, 0},
    };
    for (const auto &c : cases) {
        for (uint32_t bs : {512u, 4096u}) {
            SCOPED_TRACE(std::string(c.file) + " @" + std::to_string(bs));
            bytes_t data = video(c.file);
            // For the m2ts file broken is 40 * 192 = 7680, and the changed byte is 7684, four
            // bytes into that packet. For the camcorder file both are 40 * 188 = 7520.
            const uint64_t broken = 40ull * c.packet;
            data[broken + c.sync_at] = 0x46;
            Record none, f(bs);
            // The header check sees only the first 40 packets, so it accepts; only the block check
            // meets the break.
            ASSERT_EQ(1, check(c.hc, data, none.f, f.f, 40 * c.packet));
            EXPECT_EQ(DC_STOP, feed(data, f.f, bs));
            EXPECT_EQ(broken, f->expected_size);
            Written w(f.f, data);
            // Calls whichever final check the header check chose, which must cut the written size
            // back to the broken packet's start.
            f->final_check(f.f);
            EXPECT_EQ(broken, f->size);
        }
    }
}

// The rename appends the first packet's 13-bit packet identifier to the name.
TEST(TransportRename, StreamsAreNamedAfterTheirFirstPacketIdentifier)
{
    bytes_t m2ts(192 * 2, 0);
    // The sync byte 0x47 sits at offset 4 of a 192-byte packet. The identifier is the low five
    // bits of 0x41 followed by 0x00: 0x100, which is 256.
    m2ts[4] = 0x47;
    m2ts[5] = 0x41;
    m2ts[6] = 0x00;
    bytes_t ts(188, 0);
    // In a 188-byte packet the sync byte is at 0, and 0x1F with 0xFF gives 0x1FFF, which is 8191.
    ts[0] = 0x47;
    ts[1] = 0x1F;
    ts[2] = 0xFF;
    EXPECT_EQ(std::set<std::string>{"f0000001_pid_256.m2ts"}, renamed(m2ts, "f0000001.m2ts", rename_m2ts));
    EXPECT_EQ(std::set<std::string>{"f0000002_pid_8191.ts"}, renamed(ts, "f0000002.ts", rename_ts));
    // A written file shorter than a packet keeps its name.
    EXPECT_EQ(std::set<std::string>{"f0000003.ts"}, renamed(bytes_t(100, 0x47), "f0000003.ts", rename_ts));
}

// --- Atom-based movies -------------------------------------------------------------

bytes_t atom(const char *type, uint32_t size, const bytes_t &body = {})
{
    // Writes a big-endian size, the four type bytes (NULs included) and the body, then pads with
    // zeros up to size. A size under 8 is stored as given while the bytes stay 8 plus the body, so
    // atom("free", 4) and atom("jp2c", 0) are 8 bytes each.
    bytes_t b;
    put_be32(b, 0, size);
    put(b, 4, std::string(type, 4));
    put(b, 8, body);
    if (size >= 8 && b.size() < size)
        b.resize(size, 0);
    return b;
}

// A "free" atom whose 64-bit size is 2^64 - 8.
bytes_t huge_free()
{
    // A size field of 1 means the real size is the 64-bit value in bytes 8 to 15.
    return {0, 0, 0, 1, 'f', 'r', 'e', 'e', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF8};
}

bytes_t ftyp(const char *brand, uint32_t size = 24)
{
    // The brand fills the first four body bytes; the default size of 24 leaves zeros after it.
    return atom("ftyp", size, bytes_t(brand, brand + 4));
}

// header_check_mov takes the extension from the first atoms: a brand or a known atom decides the
// kind, and expected_size is set where the deciding atom ends.
TEST(MovHeaders, AtomWalkDecidesTheKind)
{
    // Worked ends: free 16 + skip 8 + moov 1000 gives 1024. An M4V ftyp of 24 followed by a moov
    // of 100 gives 124. A wide atom followed by mdat ends at the wide atom's 8.
    const struct {
        const char *what;
        bytes_t head;
        int accepted;
        const char *extension;
        uint64_t expected; // the end of the deciding atom
    } cases[] = {
        {"free, skip, then moov", cat({atom("free", 16), atom("skip", 8), atom("moov", 1000)}), 1, "mov", 1024},
        {"mp4 brand", ftyp("isom"), 1, "mp4", 24},
        {"mp42 brand", ftyp("mp42", 32), 1, "mp4", 32},
        {"M4B brand", ftyp("M4B "), 1, "mp4", 24},
        {"M4A brand", ftyp("M4A "), 1, "m4a", 24},
        {"M4P brand", ftyp("M4P "), 1, "m4p", 24},
        {"M4V brand goes on to moov", cat({ftyp("M4V "), atom("moov", 100)}), 1, "mov", 124},
        {"3gp brand", ftyp("3gp5"), 1, "3gp", 24},
        {"qt brand", ftyp("qt  ", 20), 1, "mov", 20},
        {"pnot", atom("pnot", 20), 1, "mov", 20},
        {"wide then mdat", cat({atom("wide", 8), atom("mdat", 5000)}), 1, "mov", 8},
        {"moov of 16 MiB", atom("moov", 16777216), 1, "mov", 16777216},
        {"moov of 20 MiB", atom("moov", 20 << 20), 0, "", 0},
        {"ftyp too small", ftyp("isom", 16), 0, "", 0},
        {"ftyp not a multiple of 4", ftyp("isom", 26), 0, "", 0},
        {"ftyp over 256 bytes", ftyp("isom", 260), 0, "", 0},
        {"pnot of 24 bytes", atom("pnot", 24), 0, "", 0},
        {"wide of 16 bytes", atom("wide", 16), 0, "", 0},
        {"atom of 4 bytes", atom("free", 4), 0, "", 0},
        {"mdat in XML text", bytes_t{'d', 'e', 'r', '.', 'm', 'd', 'a', 't', '"', ' ', 'a', 'n', 'i', 'm', '=', '"'},
         0, "", 0},
        // Hostile sizes: an end near 2^64 would send the walk back to offset 0.
        {"64-bit size 2^64 - 8", huge_free(),
         0, "", 0},
        {"64-bit size 0", cat({{0, 0, 0, 1, 'f', 'r', 'e', 'e'}, bytes_t(8, 0)}), 0, "", 0},
        {"free atoms to the buffer's end", cat({atom("free", 32768), atom("free", 32768)}), 0, "", 0},
    };
    // Accepted cases must also carry block_check_mov and final_check_expected_size. For refused
    // cases only the return value is checked.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Record none, out;
        ASSERT_EQ(c.accepted, check(header_check_mov, c.head, none.f, out.f));
        if (c.accepted == 0)
            continue;
        EXPECT_STREQ(c.extension, out->extension);
        EXPECT_EQ(c.expected, out->expected_size);
        EXPECT_EQ(block_check_mov, out->block_check);
        EXPECT_EQ(final_check_expected_size, out->final_check);
    }
}

// At block size 8 a moov gets no block check while 3g2 and jp2 keep theirs; at 512 all three have
// one.
TEST(MovHeaders, BlockSizeDecidesTheBlockCheckButFor3g2AndJp2)
{
    // The 12-byte signature box plus the 20-byte ftyp give the expected_size of 32 checked below.
    const bytes_t jp2 = cat({atom("jP  ", 12), ftyp("jp2 ", 20)});
    for (uint32_t bs : {8u, 512u}) {
        SCOPED_TRACE(bs);
        Record none, mov(bs), g2(bs), j(bs);
        ASSERT_EQ(1, check(header_check_mov, atom("moov", 100), none.f, mov.f));
        EXPECT_EQ(bs >= 16 ? block_check_mov : nullptr, mov->block_check);
        EXPECT_EQ(rename_mov, mov->rename);
        ASSERT_EQ(1, check(header_check_mov, ftyp("3g2a"), none.f, g2.f));
        EXPECT_STREQ("3g2", g2->extension);
        EXPECT_EQ(block_check_mov, g2->block_check);
        EXPECT_EQ(24u, g2->expected_size);
        ASSERT_EQ(1, check(header_check_mov, jp2, none.f, j.f));
        EXPECT_STREQ("jp2", j->extension);
        EXPECT_EQ(block_check_jp2, j->block_check);
        EXPECT_EQ(32u, j->expected_size);
    }
}

// An mdat or free atom at the cursor of the movie in progress starts no file, while an ftyp there
// does.
TEST(MovHeaders, AtomsOfTheMovieInProgressStartNoFile)
{
    Record movie;
    movie.of(&format_mov);
    // size and expected_size are both 8192, so the block under test is exactly where the movie's
    // walk stands.
    movie->size = movie->expected_size = 8192;
    Record out;
    EXPECT_EQ(0, check(header_check_mov, atom("mdat", 5000), movie.f, out.f));
    EXPECT_EQ(0, check(header_check_mov, atom("free", 5000), movie.f, out.f));
    EXPECT_EQ(1, check(header_check_mov, ftyp("isom"), movie.f, out.f));
    // Elsewhere than the movie's cursor an atom may start a file.
    movie->expected_size = 9000;
    // With expected_size moved to 9000, the same free and moov atoms start a mov.
    EXPECT_EQ(1, check(header_check_mov, cat({atom("free", 16), atom("moov", 100)}), movie.f, out.f));
}

// block_check_mov walks the top-level atoms and stops at the first one of zero or unknown type,
// logging only the unknown one.
TEST(MovBlocks, TopLevelAtomsAreFollowedToTheFirstUnknownOne)
{
    // The walk ends at 24 + 8 + 3000 + 700 = 3732, the offset named in the log line.
    const bytes_t movie = cat({ftyp("isom"), atom("free", 8), atom("mdat", 3000), atom("moov", 700)});
    const struct {
        const char *what;
        bytes_t after;
        bool logged;
    } cases[] = {
        {"zero type", atom("\0\0\0\0", 64), false},
        {"unknown type", atom("junk", 64), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // 2048 bytes of 0x33 follow, so the walk has blocks past the stray atom to refuse.
        const bytes_t data = cat({movie, c.after, bytes_t(2048, 0x33)});
        Record none, f(512);
        ASSERT_EQ(1, check(header_check_mov, data, none.f, f.f));
        testsupport::LogCapture log;
        EXPECT_EQ(DC_STOP, feed(data, f.f, 512));
        EXPECT_EQ(movie.size(), f->expected_size);
        // The log line gives the unknown type's four bytes as a hex number, then the offset where
        // that atom starts.
        EXPECT_EQ(c.logged, log.text().find("file_mov: unknown atom 0x6a756e6b at 3732\n") != std::string::npos)
            << log.text();
        // A zero type ends the walk without writing any log text.
        EXPECT_EQ(c.logged, !log.text().empty());
    }
}

// Sizes that cannot move the walk forward, or would wrap it round, stop it at the end of the atom
// before.
TEST(MovBlocks, HostileSizesStopTheWalk)
{
    const bytes_t head = ftyp("isom");
    const struct {
        const char *what;
        bytes_t after;
    } cases[] = {
        {"64-bit size 2^64 - 8", huge_free()},
        {"64-bit size 0", cat({{0, 0, 0, 1, 'f', 'r', 'e', 'e'}, bytes_t(8, 0)})},
        {"size 4", atom("free", 4)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The 24-byte ftyp plus the 1000-byte free atom put the hostile atom at offset 1024.
        const bytes_t data = cat({head, atom("free", 1000), c.after});
        Record none, f(512);
        ASSERT_EQ(1, check(header_check_mov, data, none.f, f.f));
        // A DC_STOP must come with expected_size 1024; any other result must be DC_CONTINUE.
        const int r = feed(data, f.f, 512, 4);
        if (r == DC_STOP)
            EXPECT_EQ(1024u, f->expected_size);
        else
            EXPECT_EQ(DC_CONTINUE, r); // the huge atom's end lies beyond the data
    }
}

// The walk reaches an atom that runs to the end of the file: no end is known.
void expect_end_left_open(const bytes_t &data, uint32_t bs)
{
    Record none, f(bs);
    ASSERT_EQ(1, check(header_check_mov, data, none.f, f.f));
    EXPECT_EQ(DC_CONTINUE, feed(data, f.f, bs));
    // The walk leaves expected_size at 0 and drops both checks from the record.
    EXPECT_EQ(0u, f->expected_size);
    EXPECT_EQ(nullptr, f->block_check);
    EXPECT_EQ(nullptr, f->final_check);
}

TEST(MovBlocks, MediaDataToTheEndOfTheFileLeavesTheEndOpen)
{
    // The fixture's media data runs to the end of the file; the walk is fed on 4096-byte blocks.
    expect_end_left_open(video("unended.mp4"), 4096);
}

// The jp2 walk ends after the codestream box and the boxes that may follow it, and not at any
// later box.
TEST(Jp2Blocks, BoxesAreFollowedToTheCodestreamsEnd)
{
    // Pillow and OpenJPEG write the header box, then the codestream box with its length.
    const bytes_t head = cat({atom("jP  ", 12), ftyp("jp2 ", 20), atom("jp2h", 45)});
    // head is 12 + 20 + 45 = 77 bytes, so the picture is 77 + 3000 + 100 = 3177 bytes, the
    // expected_size in every case.
    const bytes_t picture = cat({head, atom("jp2c", 3000), atom("xml ", 100)});
    const struct {
        const char *what;
        bytes_t after;
    } cases[] = {
        {"zeros after it", bytes_t(600, 0)},
        // A movie box is none of a picture's: the picture ends before it.
        {"a movie's box after it", atom("moov", 100)},
        // Another picture starts at its signature, which no picture holds past its start.
        {"another picture after it", cat({atom("jP  ", 12), ftyp("jp2 ", 20)})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const bytes_t data = cat({picture, c.after});
        Record none, f(512);
        ASSERT_EQ(1, check(header_check_mov, data, none.f, f.f));
        EXPECT_EQ(DC_STOP, feed(data, f.f, 512));
        EXPECT_EQ(picture.size(), f->expected_size);
    }
    // A codestream of length 0 runs to the end of the file.
    expect_end_left_open(cat({head, atom("jp2c", 0), bytes_t(3000, 0x5A)}), 512);
}

TEST(Jp2Headers, APictureStartsAtItsSignatureWhereAMovieEnded)
{
    // A movie (or picture) whose walk ended exactly at this block: a new picture's
    // signature box starts a file, as an "ftyp" does; other atoms there do not.
    Record movie;
    movie.of(&format_mov);
    movie->size = movie->expected_size = 8192;
    Record out;
    // A signature box followed by an ftyp, at a cursor where expected_size equals size, starts a
    // jp2.
    EXPECT_EQ(1, check(header_check_mov, cat({atom("jP  ", 12), ftyp("jp2 ", 20)}), movie.f, out.f));
    EXPECT_STREQ("jp2", out->extension);
    // A free atom in the same place is refused, even though a jp2 ftyp follows it.
    EXPECT_EQ(0, check(header_check_mov, cat({atom("free", 12), ftyp("jp2 ", 20)}), movie.f, out.f));
}

// rename_mov appends the first atom's type to the name: ftyp for the real mp4, moov for a bare
// moov.
TEST(MovRename, TheFirstAtomTypeNamesTheFile)
{
    EXPECT_EQ(std::set<std::string>{"f0000010_ftyp.mp4"}, renamed(video("movie.mp4"), "f0000010.mp4", rename_mov));
    EXPECT_EQ(std::set<std::string>{"f0000011_moov.mov"}, renamed(atom("moov", 100), "f0000011.mov", rename_mov));
}

// --- Matroska -----------------------------------------------------------------------

TEST(Matroska, VariableLengthIntegers)
{
    // Each case gives the bytes, how many are available, the length returned (-1 for a refusal)
    // and the value with its length-marker bit cleared.
    const struct {
        bytes_t bytes;
        uint64_t available;
        int length;
        uint64_t value;
    } cases[] = {
        {{0x81}, 1, 1, 1},
        {{0xFF}, 1, 1, 0x7F},
        {{0x42, 0x86}, 2, 2, 0x0286},
        {{0x1A, 0x45, 0xDF, 0xA3}, 4, 4, 0x0A45DFA3},
        {{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 8, 8, 0x00FFFFFFFFFFFFFFull},
        {{0x00, 0x81}, 2, -1, 0},
        {{0x42, 0x86}, 1, -1, 0}, // runs past what is available
        {{0x81}, 0, -1, 0},
    };
    // Worked case: the first set bit of 0x42 is its second bit, so the number is two bytes long;
    // clearing that bit in 0x42 0x86 gives 0x0286. A first byte of 0x00 has no marker within eight
    // bits and is refused, as is any length past what is available.
    for (const auto &c : cases) {
        uint64_t v = 0;
        EXPECT_EQ(c.length, ebml_read_number(c.bytes.data(), c.available, &v));
        if (c.length > 0) {
            EXPECT_EQ(c.value, v);
        }
    }
}

// An EBML header holding the given elements, then a Segment with the given size bytes.
bytes_t ebml(const bytes_t &header_data, const bytes_t &segment_size)
{
    // The header's size is a one-byte EBML number 0x80 | n, which fits only while header_data is
    // under 128 bytes. 64 bytes of 0xEC follow the Segment's size.
    bytes_t b = {0x1A, 0x45, 0xDF, 0xA3, static_cast<uint8_t>(0x80 | header_data.size())};
    b = cat({b, header_data, {0x18, 0x53, 0x80, 0x67}, segment_size, bytes_t(64, 0xEC)});
    return b;
}

bytes_t doc_type(const std::string &name)
{
    // The DocType element is its two-byte ID, a one-byte length 0x80 | n, then the name itself.
    bytes_t b = {0x42, 0x82, static_cast<uint8_t>(0x80 | name.size())};
    put(b, 3, name);
    return b;
}

// header_check_mkv takes the extension from the DocType and expected_size from the Segment's size,
// counted from where the Segment's data begins.
TEST(Matroska, DocTypeAndSegmentSize)
{
    const bytes_t version = {0x42, 0x86, 0x81, 0x01};
    // For matroska the header data is 4 + 11 = 15 bytes, so the Segment's size starts at 5 + 15 +
    // 4 = 24. Its two bytes 0x44 0x00 hold 0x400, so the file ends at 26 + 0x400.
    const struct {
        const char *what;
        bytes_t head;
        int accepted;
        const char *extension;
        // For mka2 the size byte sits at 5 + 7 + 4 = 16. 0xC0 holds 0x40, so the end is 17 + 0x40,
        // and the extension falls back to ebml.
        uint64_t expected;
    } cases[] = {
        {"matroska, known size", ebml(cat({version, doc_type("matroska")}), {0x44, 0x00}), 1, "mkv", 26 + 0x400},
        {"webm, unknown size", ebml(doc_type("webm"), {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), 1, "webm", 0},
        {"other DocType", ebml(doc_type("mka2"), {0xC0}), 1, "ebml", 17 + 0x40},
        {"one-byte unknown size", ebml(doc_type("webm"), {0xFF}), 1, "webm", 0},
        {"no DocType", ebml(version, {0x90}), 0, "", 0},
        {"DocType past the header", ebml(bytes_t{0x42, 0x82, 0x88, 'w', 'e', 'b', 'm'}, {0x90}), 0, "", 0},
        {"DocType length past the header", ebml(bytes_t{0x42, 0x82, 0x40}, {0x90}), 0, "", 0},
        {"no Segment", with(ebml(doc_type("webm"), {0x90}), 12, {0x19}), 0, "", 0},
        {"header size past the buffer",
         cat({{0x1A, 0x45, 0xDF, 0xA3, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, doc_type("webm")}), 0, "", 0},
        {"zero size byte", ebml(doc_type("webm"), {0x00}), 0, "", 0},
    };
    // In the no-Segment case, offset 12 (5 + 7) is the Segment ID's first byte, so 0x19 replaces
    // 0x18 there.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Record none, out;
        ASSERT_EQ(c.accepted, check(header_check_mkv, c.head, none.f, out.f));
        if (c.accepted == 0)
            continue;
        EXPECT_STREQ(c.extension, out->extension);
        EXPECT_EQ(c.expected, out->expected_size);
        // Only a known end gets block_check_expected_size; an unknown size leaves the record with
        // no block check.
        EXPECT_EQ(c.expected != 0 ? block_check_expected_size : nullptr, out->block_check);
    }
    // A huge segment size is clamped to what the format may hold.
    Record none, out;
    // An eight-byte size just below the all-ones unknown value is accepted, and expected_size is
    // capped at format_mkv.max_size.
    ASSERT_EQ(1, check(header_check_mkv, ebml(doc_type("webm"), {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}),
                       none.f, out.f));
    EXPECT_EQ(format_mkv.max_size, out->expected_size);
}

// Each of these real files must end exactly where its Segment ends.
TEST(Matroska, RealFilesEndAtTheirSegment)
{
    for (const char *file : {"movie.mkv", "merged.mkv", "movie.webm"}) {
        SCOPED_TRACE(file);
        const bytes_t data = video(file);
        Record none, out;
        ASSERT_EQ(1, check(header_check_mkv, data, none.f, out.f));
        EXPECT_EQ(data.size(), out->expected_size);
    }
    Record none, out;
    // live.webm's Segment has an unknown size, so it is still named webm but gets expected_size 0.
    ASSERT_EQ(1, check(header_check_mkv, video("live.webm"), none.f, out.f));
    EXPECT_STREQ("webm", out->extension);
    EXPECT_EQ(0u, out->expected_size);
}

} // namespace
