// DV, recorder and camera formats, ASF, Flash, the other video rows and the audio and
// video project files: header checks, block checks fed as the pass does, final checks
// on written copies, renames, and hand-built files carved out of filler.
#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/video.h"
#include "formats_test_util.h"
#include "support/format_harness.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

using namespace fmttest;

namespace {

// Joins the parts in the order given into one new vector; an empty list gives an empty vector.
bytes_t cat(std::initializer_list<bytes_t> parts)
{
    bytes_t b;
    for (const bytes_t &p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

// Copies the string's bytes without a terminator; NUL bytes stay in only when the string was built
// with an explicit length, as the TiVo header below is.
bytes_t text(const std::string &s)
{
    return bytes_t(s.begin(), s.end());
}

// --- DV ------------------------------------------------------------------------------

TEST(DvChecks, SystemsAndFrames)
{
    // Each fixture holds two frames, PAL frames of 144000 bytes and NTSC frames of 120000, and the
    // frame arithmetic in the next tests relies on these sizes.
    const bytes_t pal = video("pal.dv");
    const bytes_t ntsc = video("ntsc.dv");
    ASSERT_EQ(2u * 144000, pal.size());
    ASSERT_EQ(2u * 120000, ntsc.size());
    // none stands for no file in progress, while dv is bound to format_dv so that it can stand for
    // a DV file already being carved.
    Record none, dv, a, b;
    dv.of(&format_dv);
    // The PAL fixture gets the 625 block and final checks and the NTSC fixture the 525 ones, so
    // the header check picks the pair from the frame itself.
    ASSERT_EQ(1, check(header_check_dv, pal, none.f, a.f));
    EXPECT_EQ(block_check_dv_625, a->block_check);
    EXPECT_EQ(final_check_dv_625, a->final_check);
    ASSERT_EQ(1, check(header_check_dv, ntsc, none.f, b.f));
    EXPECT_EQ(block_check_dv_525, b->block_check);
    EXPECT_EQ(final_check_dv_525, b->final_check);
    // A DV header met while a DV file is in progress is refused, so a run of frames is not split
    // into one file per frame.
    EXPECT_EQ(0, check(header_check_dv, pal, dv.f, a.f));
    // Changing only the byte at offset 6 of the first frame is enough to refuse the header.
    EXPECT_EQ(0, check(header_check_dv, with(pal, 6, {0x7A}), none.f, a.f));
    // This record is built with 4 where the other records take the block size: the header check
    // then sets no block check and leaves the end to the final check.
    Record small(4);
    ASSERT_EQ(1, check(header_check_dv, pal, none.f, small.f));
    EXPECT_EQ(nullptr, small->block_check);
    EXPECT_EQ(final_check_dv_625, small->final_check);
}

TEST(DvChecks, DamagedFrameEndsTheFile)
{
    // Three frames, the third with a damaged DIF header block.
    const bytes_t pal = video("pal.dv");
    // Three PAL frames of 432000 bytes in all: the fixture's two frames and then a copy of its
    // first frame.
    bytes_t data = cat({pal, bytes_t(pal.begin(), pal.begin() + 144000)});
    // Offset 6 of the third frame, the same byte that refuses a header above, is zeroed to damage
    // that frame.
    data[2 * 144000 + 6] = 0x00;
    // Filler after the frames gives the feed whole 4096-byte blocks past the damage to look at.
    data.resize(data.size() + 8192, 0x11);
    Record none, f(4096);
    ASSERT_EQ(1, check(header_check_dv, data, none.f, f.f));
    // The walk stops at the damaged frame, so expected_size covers only the two good frames, 2 ×
    // 144000 = 288000.
    EXPECT_EQ(DC_STOP, feed(data, f.f, 4096));
    EXPECT_EQ(2u * 144000, f->expected_size);
}

TEST(DvChecks, FinalCheckKeepsWholeFramesOfTheFilesOwnSequence)
{
    const bytes_t pal = video("pal.dv");
    // Each 80-byte block of this copy gets its low four bits of byte 1 set to 5, which makes the
    // frame foreign to the file's sequence while its length stays the same.
    bytes_t foreign(pal.begin(), pal.begin() + 144000);
    for (size_t b = 0; b < foreign.size(); b += 80)
        foreign[b + 1] = static_cast<uint8_t>((foreign[b + 1] & 0xF0) | 0x05);
    // An unchanged first frame, reused to build the sequences in the cases.
    const bytes_t frame(pal.begin(), pal.begin() + 144000);
    const struct {
        const char *what;
        bytes_t data;
        uint64_t size;
    } cases[] = {
        {"two frames", pal, 2 * 144000},
        {"two frames and a part", cat({pal, bytes_t(1000, 0)}), 2 * 144000},
        {"a foreign frame last", cat({frame, frame, foreign}), 2 * 144000},
        {"a foreign frame among the last two", cat({frame, foreign, frame}), 144000},
        {"less than a frame", bytes_t(pal.begin(), pal.begin() + 5000), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Written puts c.data in the record's written copy, and the final check then sets the size
        // from that copy.
        Record f;
        Written w(f.f, c.data);
        final_check_dv_625(f.f);
        // The size keeps whole frames up to the first foreign frame: frame, frame, foreign gives
        // 288000, and frame, foreign, frame gives 144000. A trailing part of a frame is dropped,
        // and less than one frame gives 0.
        EXPECT_EQ(c.size, f->size);
    }
}

// --- Recorder and camera formats --------------------------------------------------------

bytes_t dhav(uint32_t length)
{
    // A DHAV record whose little-endian length at offset 12 is also its real byte count, padded
    // with 0x61 up to that length.
    bytes_t b = text("DHAV");
    put_le32(b, 12, length);
    b.resize(length, 0x61);
    return b;
}

bytes_t red_record(const char *kind, uint32_t length)
{
    // A big-endian length at offset 0 and a four-letter kind at offset 4, padded with spaces to
    // the length, so the length field always matches the bytes.
    bytes_t b;
    put_be32(b, 0, length);
    put(b, 4, std::string(kind));
    b.resize(length, 0x20);
    return b;
}

// A first-version clip: header record (name at 67), frame records, end record.
bytes_t r3d_clip(const std::string &name)
{
    // The first record of the clip is 512 bytes, with "R1" at offset 10 and a NUL-terminated name
    // at 67. The REDV, REDA and REOB records that follow bring the clip to 512 + 3000 + 1500 + 256
    // = 5268 bytes.
    bytes_t head = red_record("RED1", 512);
    put(head, 10, text("R1"));
    put(head, 67, name);
    head[67 + name.size()] = 0;
    return cat({head, red_record("REDV", 3000), red_record("REDA", 1500), red_record("REOB", 256)});
}

TEST(RecorderChecks, ChainsOfRecords)
{
    // Three chained records of 600 + 1000 + 16 = 1616 bytes in all.
    const bytes_t dad = cat({dhav(600), dhav(1000), dhav(16)});
    const bytes_t r3d = r3d_clip("A001_C002");
    Record none, a, b;
    ASSERT_EQ(1, check(header_check_dad, dad, none.f, a.f));
    // min_size is the length of the first record, 600, and not the length of the whole chain.
    EXPECT_EQ(600u, a->min_size);
    // A 15-byte record is refused, while the 16-byte record that closes the chain above is
    // accepted as a link.
    EXPECT_EQ(0, check(header_check_dad, dhav(15), none.f, a.f));
    ASSERT_EQ(1, check(header_check_r3d, r3d, none.f, b.f));
    EXPECT_EQ(rename_r3d, b->rename);
    EXPECT_EQ(block_check_r3d, b->block_check);
    // The second version is known, never followed.
    bytes_t v2 = red_record("RED2", 512);
    // A RED2 record carrying "R2" at offset 10 is recognised as r3d but gets no block check, so
    // its records are not walked.
    put(v2, 10, text("R2"));
    Record c;
    ASSERT_EQ(1, check(header_check_r3d_v2, v2, none.f, c.f));
    EXPECT_STREQ("r3d", c->extension);
    EXPECT_EQ(nullptr, c->block_check);
    // Putting '1' at offset 11 makes the version text "R1" inside a RED2 record, and the header
    // check refuses that mismatch.
    EXPECT_EQ(0, check(header_check_r3d_v2, with(v2, 11, {'1'}), none.f, c.f));
    // A record of the file in progress where its chain goes on.
    Record following;
    // The previous file is a DAD file whose size and expected size are both 4096, so this header
    // sits where that file's chain continues and is not taken as a new file.
    following.of(&format_dad);
    following->size = following->expected_size = 4096;
    EXPECT_EQ(0, check(header_check_dad, dad, following.f, a.f));
}

TEST(RecorderChecks, EndRecordClosesTheClip)
{
    // After the end record the clip ends at once: text after it is carved on its own.
    const bytes_t clip = r3d_clip("A001_C002");
    const bytes_t note = text(std::string(3000, 'x'));
    for (uint32_t bs : {512u, 4096u}) {
        SCOPED_TRACE(bs);
        Record none, f(bs);
        // A stray REDV record comes after the clip's end record, and three blocks of filler follow
        // it.
        bytes_t data = cat({clip, red_record("REDV", 300), bytes_t(3 * bs, 0x11)});
        ASSERT_EQ(1, check(header_check_r3d, data, none.f, f.f));
        EXPECT_EQ(DC_STOP, feed(data, f.f, bs));
        // The walk stops at the end record: expected_size is the clip's 5268 bytes, and the size
        // is rounded up to whole blocks, 5632 at 512 and 8192 at 4096.
        EXPECT_EQ(clip.size(), f->expected_size);
        EXPECT_EQ((clip.size() + bs - 1) / bs * bs, f->size);
    }
}

TEST(RecorderChecks, HandBuiltFilesAreCarvedExactly)
{
    // "TiVo" and three explicit bytes with NULs, then XML text at offset 28 and padding to 3000
    // bytes. An eight-byte closing sequence is appended last, for 3008 bytes in all.
    bytes_t tivo = text(std::string("TiVo") + std::string("\0\x04\0", 3));
    put(tivo, 28, text("<?xml version=\"1.0\"?>"));
    tivo.resize(3000, 0x33);
    tivo = cat({tivo, {0x00, 0x00, 0x01, 0xB7, 0x00, 0x00, 0x01, 0xB9}});
    // A 52-byte MLVI header with block number 0 at offset 24 and a count of 1 at offset 26, one of
    // the pairs MlvChecks shows accepted. VIDF blocks of 200, 3000 and 16 bytes follow, for 3268
    // bytes.
    bytes_t mlv = text("MLVI");
    put_le32(mlv, 4, 52);
    put_le16(mlv, 24, 0);
    put_le16(mlv, 26, 1);
    mlv.resize(52, 0);
    for (uint32_t size : {200u, 3000u, 16u}) {
        bytes_t block = text("VIDF");
        put_le32(block, 4, size);
        block.resize(size, 0x44);
        mlv = cat({mlv, block});
    }
    const struct {
        const char *what;
        bytes_t data;
        const char *extension;
    } cases[] = {
        {"dad", cat({dhav(600), dhav(5000), dhav(16)}), "dad"},
        {"r3d", r3d_clip("A001_C002"), "r3d"},
        {"TiVo", tivo, "TiVo"},
        {"mlv", mlv, "mlv"},
    };
    for (const auto &c : cases) {
        // The callback runs once for each block size and filler layout that carve_in_each_layout
        // tries.
        carve_in_each_layout(c.what, c.data, {}, nullptr, [&](const carve_result_t &r, uint32_t, const auto &) {
            ASSERT_TRUE(r.accepted);
            EXPECT_EQ(c.extension, r.file.extension);
            // TiVo and MLV files end on the written copy, so only the presence of their final
            // check is asserted, and their length is not compared here.
            if (std::string(c.what) == "TiVo" || std::string(c.what) == "mlv") {
                // Ended on the written copy by the final check.
                EXPECT_TRUE(r.file.final_check != nullptr);
                return;
            }
            EXPECT_EQ(c.data.size(), r.file.length);
            EXPECT_EQ(c.data, testsupport::exported_bytes(r.image, r.file));
        });
    }
}

TEST(RecorderRename, ClipNameFromItsHeader)
{
    // The name read at offset 67 is appended to the carved file's base name. A name with a space,
    // or data too short to reach offset 67, leaves the base name as it was.
    EXPECT_EQ(std::set<std::string>{"f0000020_A001_C002.r3d"},
              renamed(r3d_clip("A001_C002"), "f0000020.r3d", rename_r3d));
    EXPECT_EQ(std::set<std::string>{"f0000021.r3d"}, renamed(r3d_clip("A001 C002"), "f0000021.r3d", rename_r3d));
    EXPECT_EQ(std::set<std::string>{"f0000022.r3d"}, renamed(bytes_t(9, 0x41), "f0000022.r3d", rename_r3d));
}

// --- ASF -----------------------------------------------------------------------------

const uint8_t asf_header_guid[] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                   0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const uint8_t asf_file_guid[] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                 0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
const uint8_t asf_stream_guid[] = {0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11,
                                   0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
const uint8_t asf_audio_guid[] = {0x40, 0x9E, 0x69, 0xF8, 0x4D, 0x5B, 0xCF, 0x11,
                                  0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};
const uint8_t asf_video_guid[] = {0xC0, 0xEF, 0x19, 0xBC, 0x4D, 0x5B, 0xCF, 0x11,
                                  0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};

// A 16-byte identifier, the 64-bit little-endian object size split into two halves at offsets 16
// and 20, and the body at 24. The object is padded to its declared size only up to 4096 bytes, so
// a huge or too-small declared size stays short in the data.
bytes_t asf_object(const uint8_t *guid, uint64_t size, const bytes_t &body = {})
{
    bytes_t b(guid, guid + 16);
    put_le32(b, 16, static_cast<uint32_t>(size));
    put_le32(b, 20, static_cast<uint32_t>(size >> 32));
    put(b, 24, body);
    if (size <= 4096 && b.size() < size)
        b.resize(size, 0);
    return b;
}

bytes_t asf_file_properties(uint64_t file_size, uint64_t filetime)
{
    // An 80-byte body makes a 104-byte object, with the 64-bit file size at body offset 16 (object
    // offset 40) and the filetime at body offset 24.
    bytes_t body(80, 0);
    for (int i = 0; i < 8; i++) {
        body[16 + i] = static_cast<uint8_t>(file_size >> (8 * i));
        body[24 + i] = static_cast<uint8_t>(filetime >> (8 * i));
    }
    return asf_object(asf_file_guid, 104, body);
}

bytes_t asf_stream(const uint8_t *type)
{
    // An 80-byte stream object whose first body bytes, at object offset 24, are the stream type
    // identifier.
    return asf_object(asf_stream_guid, 80, bytes_t(type, type + 16));
}

// An identifier the header check does not know; objects made with it only pad out the header's
// object count.
const uint8_t other_guid[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// The header is an identifier and a 30-byte head, with the total size at offset 16 and the object
// count at offset 24. The count defaults to the number of objects given. Padding to 80 bytes is
// added after the size is written, so it lies beyond the announced header.
bytes_t asf(std::initializer_list<bytes_t> objects, uint32_t count = 0)
{
    bytes_t b(asf_header_guid, asf_header_guid + 16);
    b.resize(30, 0);
    b = cat({b, cat(objects)});
    put_le32(b, 16, static_cast<uint32_t>(b.size()));
    put_le32(b, 24, count != 0 ? count : static_cast<uint32_t>(objects.size()));
    if (b.size() < 30 + 50)
        b.resize(80, 0);
    return b;
}

TEST(AsfHeaders, ObjectsGiveKindTimeAndLength)
{
    UtcZone utc_zone;
    // The filetime is the Unix time scaled by 10^7 plus a fixed offset, so the header check's
    // conversion must give back utc(2020, 5, 4, 3, 2, 1) for out->time.
    const uint64_t filetime_2020 = 116444736000000000ull + utc(2020, 5, 4, 3, 2, 1) * 10000000ull;
    // A 50-byte unknown object; every accepted case below carries four objects, and the
    // three-object case is refused.
    const bytes_t filler = asf_object(other_guid, 50);
    const struct {
        const char *what;
        bytes_t head;
        int accepted;
        const char *extension;
        uint64_t expected;
        uint64_t time;
    } cases[] = {
        {"audio then video", asf({asf_file_properties(5000, filetime_2020), asf_stream(asf_audio_guid),
                                  asf_stream(asf_video_guid), filler}),
         1, "wmv", 5000, utc(2020, 5, 4, 3, 2, 1)},
        {"audio only", asf({asf_stream(asf_audio_guid), asf_file_properties(86, filetime_2020), filler, filler}), 1,
         "wma", 86, utc(2020, 5, 4, 3, 2, 1)},
        {"no file properties", asf({asf_stream(asf_video_guid), filler, filler, filler}), 1, "wmv", 0, 0},
        {"created before 1970", asf({asf_file_properties(5000, 1000), filler, filler, filler}), 1, "asf", 5000, 0},
        {"file size 85", asf({asf_file_properties(85, filetime_2020), filler, filler, filler}), 0, "", 0, 0},
        {"stream object too small", asf({asf_object(asf_stream_guid, 39), filler, filler, filler}), 0, "", 0, 0},
        {"three objects", asf({filler, filler, filler}), 0, "", 0, 0},
        // A count far beyond the objects: the walk goes on into the zeros after them,
        // whose object size 0 refuses the header.
        {"count 2^32 - 1", asf({filler, filler, filler, filler}, 0xFFFFFFFFu), 0, "", 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Record none, out;
        // From these cases: audio and video streams give wmv, and audio alone gives wma. A file
        // size of 85 is refused where 86 passes, a 39-byte stream object is refused, and a
        // creation time before 1970 gives time 0 with the plain asf extension.
        ASSERT_EQ(c.accepted, check(header_check_asf, c.head, none.f, out.f));
        if (c.accepted == 0)
            continue;
        EXPECT_STREQ(c.extension, out->extension);
        EXPECT_EQ(c.expected, out->expected_size);
        EXPECT_EQ(c.time, out->time);
    }
}

TEST(AsfHeaders, ObjectOfSize16IsLoggedAndRefused)
{
    // The capture holds the log text, so the refusal reason can be matched below.
    testsupport::LogCapture log;
    Record none, out;
    // The object declares 16 bytes, which is less than its own 24-byte identifier and size fields,
    // so asf_object does not pad it, and the header check refuses and logs it.
    EXPECT_EQ(0, check(header_check_asf,
                       asf({asf_object(other_guid, 50), asf_object(other_guid, 16), asf_object(other_guid, 50),
                            asf_object(other_guid, 50)}),
                       none.f, out.f));
    EXPECT_NE(std::string::npos, log.text().find("header_check_asf object_size too small 16\n")) << log.text();
}

// --- Flash video and movies --------------------------------------------------------------

bytes_t flv_tag(uint8_t type, uint32_t data_size, uint32_t previous)
{
    // The previous tag size as big-endian 32 bits, a type byte, a 24-bit data size and zeros to
    // offset 15, where the data starts. The first data byte is 0x17 when there is any data, so a
    // tag spans 15 + data_size bytes.
    bytes_t b;
    put_be32(b, 0, previous);
    b.push_back(type);
    b.push_back(static_cast<uint8_t>(data_size >> 16));
    b.push_back(static_cast<uint8_t>(data_size >> 8));
    b.push_back(static_cast<uint8_t>(data_size));
    b.resize(15 + data_size, 0x00);
    if (data_size != 0)
        b[15] = 0x17;
    return b;
}

bytes_t flv_header()
{
    // "FLV", version 1, flags 0x05 and a big-endian header size of 9. The end of FlvChecks shows
    // flags 0x07 or a header size of 8 refused.
    return {'F', 'L', 'V', 0x01, 0x05, 0x00, 0x00, 0x00, 0x09};
}

TEST(FlvChecks, PreviousTagSizesChainTheTags)
{
    // Each previous size is 11 plus the data size of the tag before it: 311 = 11 + 300, and the
    // trailing 0x05E7 = 1511 = 11 + 1500. That makes the whole stream 9 + 315 + 2015 + 715 + 1515
    // + 4 = 4573 bytes.
    const bytes_t good = cat({flv_header(), flv_tag(18, 300, 0), flv_tag(9, 2000, 311), flv_tag(8, 700, 2011),
                              flv_tag(9, 1500, 711), {0x00, 0x00, 0x05, 0xE7}});
    const struct {
        const char *what;
        bytes_t data;
        int result;
    } cases[] = {
        {"chain", good, DC_STOP},
        {"a later size off by one", cat({flv_header(), flv_tag(18, 300, 0), flv_tag(9, 2000, 312)}), DC_ERROR},
    };
    for (const auto &c : cases) {
        for (uint32_t bs : {512u, 4096u}) {
            SCOPED_TRACE(std::string(c.what) + " @" + std::to_string(bs));
            Record none, f(bs);
            bytes_t data = cat({c.data, bytes_t(2 * bs, 0xEE)});
            ASSERT_EQ(1, check(header_check_flv, data, none.f, f.f));
            // The header check counts only the 9-byte file header, and the block walk extends
            // expected_size from there.
            EXPECT_EQ(9u, f->expected_size);
            EXPECT_EQ(c.result, feed(data, f.f, bs));
            if (c.result == DC_STOP) {
                // A chain that ends cleanly has walked every tag, so expected_size reaches all
                // 4573 bytes.
                EXPECT_EQ(good.size(), f->expected_size);
            }
        }
    }
    // The header check starts the chain again: a file followed before leaves nothing.
    Record none, f(512);
    ASSERT_EQ(1, check(header_check_flv, good, none.f, f.f));
    EXPECT_EQ(DC_STOP, feed(cat({good, bytes_t(1024, 0xEE)}), f.f, 512));
    Record g(512);
    // Running the header check on a new record restarts the walk, so g's walk, after f's walk on
    // the same bytes, still ends at good.size().
    ASSERT_EQ(1, check(header_check_flv, good, none.f, g.f));
    EXPECT_EQ(DC_STOP, feed(cat({good, bytes_t(1024, 0xEE)}), g.f, 512));
    EXPECT_EQ(good.size(), g->expected_size);
    // Flags other than audio and video, a header size of 8 or less.
    EXPECT_EQ(0, check(header_check_flv, with(good, 4, {0x07}), none.f, f.f));
    EXPECT_EQ(0, check(header_check_flv, with(good, 8, {0x08}), none.f, f.f));
}

TEST(FlvChecks, TagsCutAtTheWindowEndWaitForTheNextWindow)
{
    // A tag header that starts in the last 15 bytes of a window is read whole from
    // the next one.
    for (uint32_t first : {512u - 9 - 15 - 4, 512u - 9 - 15 - 14, 512u - 9 - 15 - 1}) {
        SCOPED_TRACE(first);
        const bytes_t data = cat({flv_header(), flv_tag(18, first, 0), flv_tag(9, 100, first + 11),
                                  {0, 0, 0, 111}, bytes_t(1024, 0xEE)});
        Record none, f(512);
        ASSERT_EQ(1, check(header_check_flv, data, none.f, f.f));
        EXPECT_EQ(DC_STOP, feed(data, f.f, 512));
        // For first = 484 the expected size is 9 + 15 + 484 + 15 + 100 + 4 = 627, so the cut tag
        // header was read whole from the next window.
        EXPECT_EQ(9u + 15 + first + 15 + 100 + 4, f->expected_size);
    }
}

// AMF0 values of the metadata tag: a name, then a number, a boolean or a string.
bytes_t amf_name(const std::string &name)
{
    // An AMF0 name: a 16-bit big-endian length and then the bytes.
    return cat({{uint8_t(name.size() >> 8), uint8_t(name.size())}, text(name)});
}
bytes_t amf_number(const std::string &name, double value)
{
    // memcpy takes the double's bit pattern in host order, and the loop then writes it most
    // significant byte first, after type byte 0, as AMF0 numbers are stored.
    uint64_t bits = 0;
    memcpy(&bits, &value, sizeof bits);
    bytes_t b = cat({amf_name(name), {0}});
    for (int i = 7; i >= 0; i--)
        b.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    return b;
}

// A stream whose first tag is the metadata ("onMetaData", an ECMA array of entries), and
// whose next tag ends it at data_end.
bytes_t flv_with_metadata(const bytes_t &entries)
{
    // The string "onMetaData", an ECMA array with a count of 1, the given entries and the end
    // marker 00 00 09. The walk reads entries past the count, as the multi-entry case shows.
    const bytes_t data = cat({{2, 0, 10}, text("onMetaData"), {8, 0, 0, 0, 1}, entries, {0, 0, 9}});
    // The tag is made with the right data size, and its placeholder data from offset 15 is then
    // overwritten by the metadata.
    bytes_t tag = flv_tag(18, static_cast<uint32_t>(data.size()), 0);
    std::copy(data.begin(), data.end(), tag.begin() + 15);
    return cat({flv_header(), tag});
}

// The file size the metadata announces is the end a file put together by trial must
// reach: its final check keeps such a file only when its walk ended there.
TEST(FlvChecks, ATrialEndsOnlyAtTheSizeTheMetadataGives)
{
    const bytes_t real = video("movie.flv");
    const struct {
        const char *what;
        bytes_t head;
        uint64_t announced; // 0: none
    } cases[] = {
        {"a real file", real, real.size()},
        {"after a number, a boolean and a string",
         flv_with_metadata(cat({amf_number("duration", 2.5), amf_name("stereo"), {1, 1}, amf_name("encoder"),
                                {2, 0, 3}, text("x y"), amf_number("filesize", 123456)})),
         123456},
        {"none given", flv_with_metadata(amf_number("duration", 2.5)), 0},
        {"a value the walk can't pass first",
         flv_with_metadata(cat({amf_name("keyframes"), {3, 0, 0, 9}, amf_number("filesize", 123456)})), 0},
        {"not a whole number", flv_with_metadata(amf_number("filesize", 1000.5)), 0},
        {"not a number", flv_with_metadata(amf_number("filesize", std::nan(""))), 0},
        {"negative", flv_with_metadata(amf_number("filesize", -4096)), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Record none, f(512);
        ASSERT_EQ(1, check(header_check_flv, c.head, none.f, f.f));
        ASSERT_EQ(final_check_flv, f->final_check);
        for (uint64_t end : {uint64_t{123456}, uint64_t(real.size()), uint64_t{5000}}) {
            for (bool trial : {true, false}) {
                // Outside a trial the size is always the end given; in a trial it is kept only
                // when the end equals the announced size. For example, an end of 5000 gives 0 for
                // every case in a trial, because no case announces 5000.
                f->flags = trial ? CARVED_FILE_FLAG_TRIAL : 0;
                f->expected_size = end;
                f->size = 200000;
                f->offset_error = 0;
                f->final_check(f.f);
                // Outside a trial the expected size holds as it always did.
                EXPECT_EQ(!trial || end == c.announced ? end : 0u, f->size) << end << (trial ? " trial" : "");
            }
        }
    }
    // The metadata tag cut off before its file size by the tag's own length.
    bytes_t cut = flv_with_metadata(amf_number("filesize", 5000));
    // Offset 13 is the first tag's type and size word, after the 9-byte header and the 4-byte
    // previous size. Type 18 with a data size of 20 cuts the tag before the filesize entry, so the
    // trial end is not confirmed and the size becomes 0.
    put_be32(cut, 9 + 4, (18u << 24) | 20u);
    Record none, f(512);
    ASSERT_EQ(1, check(header_check_flv, cut, none.f, f.f));
    f->flags = CARVED_FILE_FLAG_TRIAL;
    f->expected_size = f->size = 5000;
    f->final_check(f.f);
    EXPECT_EQ(0u, f->size);
}

bytes_t swf_rect(uint32_t n, int32_t x_min, int32_t x_max, int32_t y_min, int32_t y_max)
{
    bytes_t bits;
    // Appends the value's low `width` bits, most significant first, one bit per vector element.
    auto push = [&](uint32_t v, uint32_t width) {
        for (uint32_t i = width; i-- > 0;)
            bits.push_back(static_cast<uint8_t>((v >> i) & 1));
    };
    push(n, 5);
    for (int32_t v : {x_min, x_max, y_min, y_max})
        push(static_cast<uint32_t>(v), n);
    // The bits are packed eight to a byte, high bit first, with the last byte padded with zeros.
    // For n = 15 that is 5 + 60 = 65 bits, which fill 9 bytes.
    bytes_t out((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); i++)
        out[i / 8] |= static_cast<uint8_t>(bits[i] << (7 - i % 8));
    return out;
}

TEST(SwfChecks, FrameRectangleAndVersions)
{
    // "FWS", a version byte, a little-endian length of 3000 at offset 4, the frame rectangle at
    // offset 8 and 20 zero bytes.
    auto fws = [](uint8_t version, const bytes_t &rect) {
        bytes_t b = {'F', 'W', 'S', version};
        put_le32(b, 4, 3000);
        return cat({b, rect, bytes_t(20, 0)});
    };
    const struct {
        const char *what;
        bytes_t head;
        int accepted;
    } cases[] = {
        {"n = 15, 11000 x 8000", fws(10, swf_rect(15, 0, 11000, 0, 8000)), 1},
        {"x-min -20", fws(10, swf_rect(15, -20, 11000, 0, 8000)), 0},
        {"y-min 1", fws(10, swf_rect(15, 0, 11000, 1, 8000)), 0},
        {"x-max 0", fws(10, swf_rect(15, 0, 0, 0, 8000)), 0},
        {"y-max negative", fws(10, swf_rect(15, 0, 11000, 0, -8)), 0},
        {"version 2", fws(2, swf_rect(15, 0, 11000, 0, 8000)), 0},
        {"version 21", fws(21, swf_rect(15, 0, 11000, 0, 8000)), 0},
        {"field width 1", fws(10, swf_rect(1, 0, 0, 0, 0)), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Record none, out;
        // Only the first case passes: a minimum x or y that is not 0, a maximum x or y that is not
        // positive, versions 2 or 21, or a field width of 1 each refuse the header.
        ASSERT_EQ(c.accepted, check(header_check_swf, c.head, none.f, out.f));
        if (c.accepted == 1) {
            EXPECT_STREQ("swf", out->extension);
            EXPECT_EQ(3000u, out->expected_size);
        }
    }
    // A field running past the data is not read.
    const uint8_t two[] = {0xFF, 0xFF};
    uint64_t cursor = 5;
    int32_t v = 0;
    // From cursor 5, 12 bits would end at bit 17 of the 16 available, so the read is refused. The
    // 11-bit read after it still succeeds from bit 5, which shows the refused read left the cursor
    // in place. Eleven set bits read as a signed field give -1.
    EXPECT_FALSE(swf_read_sbits(two, sizeof(two), &cursor, 12, &v));
    EXPECT_TRUE(swf_read_sbits(two, sizeof(two), &cursor, 11, &v));
    EXPECT_EQ(-1, v);
    // Compressed movies: version 6 to 20, deflate, a length of at least 9.
    Record none, out;
    // "CWS", version 10, a little-endian length of 0x2710 = 10000 at offset 4, and two bytes at
    // offset 8 that must match exactly, as the 0x79 case shows.
    const bytes_t cws = {'C', 'W', 'S', 10, 0x10, 0x27, 0, 0, 0x78, 0x9C};
    ASSERT_EQ(1, check(header_check_swc, cws, none.f, out.f));
    EXPECT_STREQ("swc", out->extension);
    EXPECT_EQ(10000u, out->expected_size);
    EXPECT_EQ(0, check(header_check_swc, with(cws, 3, {5}), none.f, out.f));
    EXPECT_EQ(0, check(header_check_swc, with(cws, 8, {0x79}), none.f, out.f));
    // Writing 8 and 0 at offset 4 makes the length 8, which is below the minimum of 9.
    EXPECT_EQ(0, check(header_check_swc, with(cws, 4, {8, 0}), none.f, out.f));
}

// --- Magic Lantern, recorded TV, DVD information, other rows -----------------------------

TEST(MlvChecks, BlocksAndFinalCheck)
{
    EXPECT_TRUE(mlv_is_alnum4(reinterpret_cast<const uint8_t *>("VIDF")));
    EXPECT_TRUE(mlv_is_alnum4(reinterpret_cast<const uint8_t *>("a0Z9")));
    EXPECT_FALSE(mlv_is_alnum4(reinterpret_cast<const uint8_t *>("VID_")));
    bytes_t head = text("MLVI");
    put_le32(head, 4, 52);
    head.resize(52, 0);
    // A four-letter type and a little-endian size at offset 4, padded to the size but never below
    // 16 bytes. A block announcing 8 bytes therefore still takes 16 bytes of data.
    auto block = [](const char *type, uint32_t size) {
        bytes_t b = text(type);
        put_le32(b, 4, size);
        b.resize(size < 16 ? 16 : size, 0x44);
        return b;
    };
    Record none, out;
    // Only the pairs with block number 0, (0, 0) and (0, 1), pass among these (number, count)
    // pairs.
    for (auto [number, count, accepted] : {std::tuple{0, 0, 1}, {0, 1, 1}, {1, 1, 0}, {3, 2, 0}}) {
        bytes_t h = head;
        put_le16(h, 24, static_cast<uint16_t>(number));
        put_le16(h, 26, static_cast<uint16_t>(count));
        EXPECT_EQ(accepted, check(header_check_mlv, h, none.f, out.f)) << number << "/" << count;
    }
    // A header size of 51 instead of 52 is refused.
    EXPECT_EQ(0, check(header_check_mlv, with(head, 4, {51}), none.f, out.f));
    const struct {
        const char *what;
        bytes_t data;
        uint64_t size;
    } cases[] = {
        {"whole blocks", cat({head, block("VIDF", 100), block("AUDF", 40)}), 52 + 100 + 40},
        {"a block beyond the file", cat({head, block("VIDF", 100), bytes_t{'V', 'I', 'D', 'F', 0, 1, 0, 0}}), 152},
        {"a block below 16 bytes", cat({head, block("VIDF", 100), block("VIDF", 8)}), 152},
        {"a type not alphanumeric", cat({head, block("VIDF", 100), block("VI F", 40)}), 152},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Record f;
        Written w(f.f, c.data);
        // The final check keeps whole blocks after the 52-byte header and cuts at the first bad
        // one. That is a block announcing 256 bytes with only 8 present, a block below 16 bytes,
        // or a type with a space, and each leaves 152 bytes.
        final_check_mlv(f.f);
        EXPECT_EQ(c.size, f->size);
    }
}

TEST(SizedRows, AnnouncedLengths)
{
    const uint8_t wtv_guid[] = {0xB7, 0xD8, 0x00, 0x20, 0x37, 0x49, 0xDA, 0x11,
                                0xA6, 0x4E, 0x00, 0x07, 0xE9, 0x5E, 0xAD, 0x8D};
    bytes_t wtv(wtv_guid, wtv_guid + 16);
    // 5 units of 4096 give an expected size of 20480.
    put_le32(wtv, 92, 5);
    bytes_t ifo = text("DVDVIDEO-VTS");
    // The big-endian value at offset 28 is the last sector, so the size counts it too: (5 + 1) ×
    // 2048 = 12288.
    put_be32(ifo, 28, 5);
    bytes_t veg = text("riff.");
    // A little-endian length of 20 at offset 16 is accepted, while 19 is refused.
    put_le32(veg, 16, 20);
    const struct {
        const char *what;
        header_check_t hc;
        bytes_t head;
        int accepted;
        uint64_t expected;
    } cases[] = {
        {"wtv", header_check_wtv, wtv, 1, 5 * 4096},
        {"wtv of 2^32 - 1 units", header_check_wtv, with(wtv, 92, {0xFF, 0xFF, 0xFF, 0xFF}), 1,
         format_wtv.max_size < 0xFFFFFFFFull * 4096 ? format_wtv.max_size : 0xFFFFFFFFull * 4096},
        {"wtv of 0 units", header_check_wtv, with(wtv, 92, {0, 0, 0, 0}), 0, 0},
        {"ifo", header_check_ifo, ifo, 1, 6 * 2048},
        // The last sector 0xFFFFFFFF must not wrap to 0: the size is clamped instead.
        {"ifo, last sector 2^32 - 1", header_check_ifo, with(ifo, 28, {0xFF, 0xFF, 0xFF, 0xFF}), 1,
         format_ifo.max_size},
        {"veg of 20", header_check_veg, veg, 1, 20},
        {"veg of 19", header_check_veg, with(veg, 16, {19}), 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Record none, out;
        ASSERT_EQ(c.accepted, check(c.hc, c.head, none.f, out.f));
        if (c.accepted == 1) {
            EXPECT_EQ(c.expected, out->expected_size);
            // Every accepted row here ends by its announced length alone, through the shared
            // expected-size block check.
            EXPECT_EQ(block_check_expected_size, out->block_check);
        }
    }
    // A recording is refused inside another one of 12288 bytes or less.
    Record other, out;
    // Another recording of 12288 bytes or less in progress refuses the new header, while 12289
    // lets it through.
    other.of(&format_wtv);
    other->size = 12288;
    EXPECT_EQ(0, check(header_check_wtv, wtv, other.f, out.f));
    other->size = 12289;
    EXPECT_EQ(1, check(header_check_wtv, wtv, other.f, out.f));
}

// --- Project files and scores ----------------------------------------------------------------

bytes_t als_file(bool with_footer)
{
    // Four signature bytes and 0x03, then 0x0C and "LiveDocument" at offsets 11 to 23, padding to
    // 2000 bytes, and the optional footer, which brings the file to 2029 bytes.
    bytes_t b = {0xAB, 0x1E, 0x56, 0x78, 0x03};
    put(b, 11, cat({{0x0C}, text("LiveDocument")}));
    b.resize(2000, 0x31);
    if (with_footer)
        b = cat({b, bytes_t(8, 0), {0x80, 0, 0, 0, 0x80, 0, 0, 0, 0x80, 0, 0, 0, 0x80, 0x01}, bytes_t(7, 0x09)});
    return b;
}

bytes_t lso_file(bool with_footer)
{
    // A 14-byte lead padded to 3000 bytes; the footer adds a 6-byte pattern and 70 more bytes, for
    // 3076.
    bytes_t b = {0x13, 0x47, 0xC0, 0xAB, 0x17, 0x05, 0x15, 0x00, 0x03, 0x00, 0x24, 0x00, 0x24, 0x00};
    b.resize(3000, 0x32);
    if (with_footer)
        b = cat({b, {0xFF, 0xFF, 0xFF, 0x7F, 0x7F, 0x7F}, bytes_t(70, 0x07)});
    return b;
}

bytes_t mus_file()
{
    // 18 + 2500 + 5 = 2523 bytes, ending in "-^end".
    return cat({text("ENIGMA BINARY FILE"), bytes_t(2500, 0x35), text("-^end")});
}

bytes_t gp5_file()
{
    // 1 + 24 + 1500 + 13 = 1538 bytes, ending in a fixed 13-byte run.
    return cat({{0x18}, text("FICHIER GUITAR PRO v5.00"), bytes_t(1500, 0x36),
                {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00}});
}

TEST(ProjectFiles, HeaderRules)
{
    Record none, out;
    const bytes_t als = als_file(true);
    EXPECT_EQ(1, check(header_check_als, als, none.f, out.f));
    // Every byte of 0C "LiveDocument" counts.
    for (size_t at = 11; at < 24; at++) {
        SCOPED_TRACE(at);
        bytes_t bad = als;
        // Flipping bit 0x20 changes the case of a letter and changes the other bytes, and every
        // position from 11 to 23 refuses the header on its own.
        bad[at] ^= 0x20;
        EXPECT_EQ(0, check(header_check_als, bad, none.f, out.f));
    }
    bytes_t exs = {0x01, 0x01, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00};
    put(exs, 16, text("TBOSPiano Grand"));
    exs.resize(200, 0);
    EXPECT_EQ(1, check(header_check_exs, exs, none.f, out.f));
    EXPECT_EQ(rename_exs, out->rename);
    EXPECT_EQ(0, check(header_check_exs, with(exs, 16, {'T', 'B', 'O', 'X'}), none.f, out.f));
    // The name after the four-letter tag at offset 16 goes into the file name, with its space
    // turned into '_'; the r3d rename, by contrast, drops a name that holds a space.
    EXPECT_EQ(std::set<std::string>{"f0000030_Piano_Grand.exs"}, renamed(exs, "f0000030.exs", rename_exs));
}

TEST(ProjectFiles, FinalChecksCutAfterTheLastFooter)
{
    const struct {
        const char *what;
        final_check_t fc;
        bytes_t data;
        uint64_t size;
    } cases[] = {
        {"als", final_check_als, cat({als_file(true), bytes_t(500, 0x55)}), als_file(true).size()},
        {"als without its footer", final_check_als, als_file(false), 0},
        {"lso", final_check_lso, cat({lso_file(true), bytes_t(500, 0x55)}), lso_file(true).size()},
        {"lso without its pattern", final_check_lso, lso_file(false), 0},
        {"mus", final_check_mus, cat({mus_file(), bytes_t(500, 0x55)}), mus_file().size()},
        {"gp5", final_check_gp5, cat({gp5_file(), bytes_t(500, 0x55)}), gp5_file().size()},
        {"TiVo", final_check_tivo,
         cat({text("TiVo"), bytes_t(100, 0), {0x00, 0x00, 0x01, 0xB7, 0x00, 0x00, 0x01, 0xB9}, bytes_t(300, 0x55)}),
         112},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Record f;
        Written w(f.f, c.data);
        // Each check cuts the 500 trailing bytes at the end of the last footer it finds, and with
        // no footer the size becomes 0. For TiVo this is 4 + 100 + 8 = 112 bytes.
        c.fc(f.f);
        EXPECT_EQ(c.size, f->size);
    }
}

TEST(ProjectFiles, FootersSeenByThePassGiveTheExportedLength)
{
    const struct {
        const char *what;
        bytes_t data;
        const char *extension;
    } cases[] = {
        {"als", als_file(true), "als"},
        {"lso", lso_file(true), "lso"},
        {"mus", mus_file(), "mus"},
        {"gp5", gp5_file(), "gp5"},
    };
    for (const auto &c : cases) {
        carve_in_each_layout(c.what, c.data, {}, nullptr, [&](const carve_result_t &r, uint32_t, const auto &) {
            ASSERT_TRUE(r.accepted);
            EXPECT_EQ(c.extension, r.file.extension);
            // Here the footers are found during the pass itself, so the carved length already
            // equals the file without any filler.
            EXPECT_EQ(c.data.size(), r.file.length);
            EXPECT_EQ(c.data, testsupport::exported_bytes(r.image, r.file));
        });
    }
}

TEST(SignatureRows, FilesRunToTheNextHeader)
{
    // A little-endian 1 at offset 12, 2880 at 20 and 1620 at 24. Zeroing the field at 20 refuses
    // the header, which is checked at the end.
    bytes_t ari = {'A', 'R', 'R', 'I', 0x12, 0x34, 0x56, 0x78, 0x00, 0x10, 0x00, 0x00};
    put_le32(ari, 12, 1);
    put_le32(ari, 20, 2880);
    put_le32(ari, 24, 1620);
    ari.resize(6000, 0x41);
    bytes_t all = {0x00, 0x00, 0x00, 0x48, 0x00, 0x00, 0x06, 0x04};
    all.resize(3000, 0x42);
    bytes_t exs = {0x01, 0x01, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00};
    put(exs, 16, text("TBOSStrings"));
    exs.resize(2500, 0x43);
    bytes_t bim = {0x00, 0x1F, 0x01, 0x34};
    put(bim, 4, text("urn:schemas-professionalDisc:edl"));
    bim.resize(1800, 0x44);
    bytes_t rm = {'.', 'R', 'M', 'F', 0x00, 0x00, 0x00, 0x12, 0x00};
    // The big-endian 32-bit value at offset 14 fills bytes 14 to 17, so writing 3 at byte 17 below
    // turns the count 2 into 3.
    put_be32(rm, 14, 2);
    const struct {
        const char *what;
        bytes_t data;
        const char *extension;
    } cases[] = {
        {"ari", ari, "ari"},
        {"all", all, "all"},
        {"exs", exs, "exs"},
        {"bim", bim, "bim"},
        {"wnk", cat({text("RPKWI"), {0x02}, bytes_t(2000, 0x45)}), "wnk"},
        {"fcp", cat({{0xA2}, text("KeyG"), bytes_t(2000, 0x46)}), "fcp"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // These rows give no length, so the file is left open with no expected size and runs on
        // until the next header.
        const carve_result_t r = testsupport::carve_in_filler(c.data, 512);
        ASSERT_TRUE(r.accepted);
        EXPECT_EQ(c.extension, r.file.extension);
        EXPECT_EQ(0u, r.file.expected_size);
        EXPECT_TRUE(r.file.open);
    }
    // RealMedia needs three headers or more; ARRI its three fields.
    Record none, out;
    EXPECT_EQ(0, check(header_check_rm, cat({rm, bytes_t(100, 0)}), none.f, out.f));
    // The same bytes with a count of 3 pass, while 2 is refused.
    EXPECT_EQ(1, check(header_check_rm, with(cat({rm, bytes_t(100, 0)}), 17, {3}), none.f, out.f));
    EXPECT_EQ(0, check(header_check_ari, with(ari, 20, {0, 0, 0, 0}), none.f, out.f));
}

} // namespace
