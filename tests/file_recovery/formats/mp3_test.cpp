// The MPEG audio module: frame tables, the two header checks with their refusals, and
// the block checks that follow frames, padding and trailing tags to the stream's end.
#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/mp3.h"
#include "file_recovery/formats/video.h"
#include "formats_test_util.h"
#include "jpeg_bytes.h"

#include <gtest/gtest.h>

#include <string>

using namespace fmttest;

namespace {

// n frames of MPEG-1 Layer III, 128 kbit/s, 44100 Hz (417 bytes each).
bytes_t frames(size_t n)
{
    bytes_t b;
    for (size_t k = 0; k < n; k++) {
        const size_t at = b.size();
        b.resize(at + 417, 0x55);
        put(b, at, {0xFF, 0xFB, 0x90, 0x00});
    }
    return b;
}

bytes_t id3v2(uint8_t version, uint32_t size, uint8_t flags = 0)
{
    bytes_t b;
    put(b, 0, {'I', 'D', '3', version, 0, flags, uint8_t((size >> 21) & 0x7F), uint8_t((size >> 14) & 0x7F),
               uint8_t((size >> 7) & 0x7F), uint8_t(size & 0x7F)});
    b.resize(10 + size, 0x41);
    return b;
}

bytes_t id3v1()
{
    bytes_t b(128, ' ');
    put(b, 0, "TAG");
    return b;
}

TEST(Mp3Frames, RatesAndLengthsFromTheTables)
{
    struct Case {
        uint8_t b1, b2;
        uint32_t sample_rate, bit_rate, length;
    } cases[] = {
        {0xFB, 0x90, 44100, 128, 417}, // MPEG-1 Layer III
        {0xFB, 0x92, 44100, 128, 418}, // padded
        {0xFA, 0x94, 48000, 128, 384}, // with protection
        {0xFB, 0xE8, 32000, 320, 1440},
        {0xF3, 0x48, 16000, 32, 144},  // MPEG-2 Layer III: half the samples
        {0xF2, 0x80, 22050, 64, 208},
        {0xE3, 0x18, 8000, 8, 72},     // MPEG-2.5
        {0xE3, 0x10, 11025, 8, 52},
        {0xFD, 0x80, 44100, 128, 417}, // MPEG-1 Layer II
        {0xF5, 0x80, 22050, 64, 417},  // MPEG-2 Layer II: the Layer II factor
        {0xFF, 0x90, 44100, 288, 0},   // Layer I is not followed
        {0xF7, 0x90, 22050, 144, 0},
        {0xFB, 0x00, 44100, 0, 0},     // free format
        {0xFB, 0xF0, 44100, 0, 0},     // index 15
        {0xFB, 0x9C, 0, 128, 0},       // sample-rate index 3
        {0xEB, 0x90, 0, 0, 0},         // reserved version
        {0xF9, 0x90, 44100, 0, 0},     // reserved layer
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.b1) + " " + std::to_string(c.b2));
        EXPECT_EQ(c.sample_rate, mp3_sample_rate(c.b1, c.b2));
        EXPECT_EQ(c.bit_rate, mp3_bit_rate(c.b1, c.b2));
        EXPECT_EQ(c.length, mp3_frame_length(c.b1, c.b2));
    }
}

TEST(Mp3Header, Id3v2TagsGiveTheirEnd)
{
    struct Case {
        bytes_t head;
        bool accepted;
        uint64_t end;
    } cases[] = {
        {id3v2(3, 1000), true, 1010},
        {id3v2(2, 0), true, 10},
        {id3v2(4, 1000), true, 1010},
        // Version 4 with a footer: 10 more bytes after the size.
        {id3v2(4, 1000, 0x10), true, 1020},
        // The footer flag means nothing before version 4.
        {id3v2(3, 1000, 0x10), true, 1010},
        // Seven bits a byte: the high bits are not counted.
        {[] {
             bytes_t b = id3v2(3, 0);
             put(b, 6, {0xFF, 0xFF, 0xFF, 0xFF});
             return b;
         }(),
         true, (1u << 28) - 1 + 10},
        {id3v2(5, 10), false, 0},
        {id3v2(1, 10), false, 0},
        {[] {
             bytes_t b = id3v2(3, 10);
             b[4] = 1; // revision
             return b;
         }(),
         false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.end);
        Record in, nf;
        ASSERT_EQ(c.accepted ? 1 : 0, check(header_check_mp3_id3, c.head, in.f, nf.f));
        if (!c.accepted)
            continue;
        EXPECT_STREQ("mp3", nf->extension);
        EXPECT_EQ(c.end, nf->expected_size);
        EXPECT_EQ(287u, nf->min_size);
        EXPECT_EQ(block_check_mp3_id3, nf->block_check);
        EXPECT_EQ(final_check_expected_size, nf->final_check);
    }
}

TEST(Mp3BlockCheck, ZeroPaddingAfterTheTagIsSkippedBeforeTheFrames)
{
    for (uint32_t bs : {512u, 4096u}) {
        SCOPED_TRACE(bs);
        bytes_t file = id3v2(4, 100);
        file.resize(file.size() + 1500, 0); // padding
        const bytes_t audio = frames(12);
        file.insert(file.end(), audio.begin(), audio.end());
        Record in, nf(bs);
        ASSERT_EQ(1, check(header_check_mp3_id3, file, in.f, nf.f));
        EXPECT_EQ(DC_STOP, feed(file, nf.f, bs));
        EXPECT_EQ(file.size(), nf->expected_size);
        EXPECT_EQ(block_check_mp3, nf->block_check);
    }
}

TEST(Mp3Header, FramesWalkedInTheFirst2048Bytes)
{
    // 320 kbit/s at 32000 Hz: 1440-byte frames.
    bytes_t two_long(2880, 0x55);
    put(two_long, 0, {0xFF, 0xFB, 0xE8, 0x00});
    put(two_long, 1440, {0xFF, 0xFB, 0xE8, 0x00});
    bytes_t one(two_long.begin(), two_long.begin() + 1440);
    put(one, 1440, {0x12, 0x34, 0x56, 0x78});
    // Five frames cover the first 2048 bytes; what follows is not looked at.
    bytes_t five = frames(5);
    five.resize(5000, 0x99);
    bytes_t garbage_in_walk = frames(4);
    garbage_in_walk.resize(4000, 0x99);
    struct Case {
        const char *name;
        bytes_t head;
        bool accepted;
        uint64_t expected;
    } cases[] = {
        {"two frames", two_long, true, 2880},
        {"one frame then garbage", one, false, 0},
        {"only 2048 bytes walked", five, true, 2085},
        {"garbage before 2048", garbage_in_walk, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Record in, nf(4096);
        ASSERT_EQ(c.accepted ? 1 : 0, check(header_check_mp3, c.head, in.f, nf.f));
        if (!c.accepted)
            continue;
        EXPECT_STREQ("mp3", nf->extension);
        EXPECT_EQ(c.expected, nf->expected_size);
        EXPECT_EQ(287u, nf->min_size);
        EXPECT_EQ(block_check_mp3, nf->block_check);
        EXPECT_EQ(final_check_expected_size, nf->final_check);
    }
}

TEST(Mp3Header, BlocksTooSmallForAHeaderGiveNoBlockCheck)
{
    // The stream grows to the next file and is exported as carved.
    for (uint32_t bs : {8u, 15u}) {
        Record in, nf(bs);
        ASSERT_EQ(1, check(header_check_mp3, frames(6), in.f, nf.f));
        EXPECT_EQ(nullptr, nf->block_check);
        EXPECT_EQ(nullptr, nf->final_check);
        EXPECT_EQ(0u, nf->expected_size);
        EXPECT_EQ(bs, nf->blocksize);
    }
    Record in, nf(16);
    ASSERT_EQ(1, check(header_check_mp3, frames(6), in.f, nf.f));
    EXPECT_EQ(block_check_mp3, nf->block_check);
}

TEST(Mp3Header, FramesInsideOtherFilesStartNothing)
{
    const bytes_t stream = frames(6);
    // Picture data whose first bytes repeat the header pattern at once.
    bytes_t repeat = stream;
    put(repeat, 3, {0xFF, 0xFB, 0x90});
    struct Case {
        const format_desc_t *in_progress;
        const bytes_t &head;
        bool accepted;
        // The file in progress: its size before this block, its walk and the walk's
        // cursor (or announced end).
        uint64_t size = 8192;
        block_check_t walk = nullptr;
        uint64_t expected = 0;
    } cases[] = {
        {nullptr, stream, true},        {&format_mp3, stream, false}, {&format_mkv, stream, false},
        {&format_tif, repeat, false},   {&format_tif, stream, true},  {nullptr, repeat, true},
        {&format_jpg, stream, true},
        // A movie whose atoms put its end past this block's start: MP3 audio in it.
        {&format_mov, stream, false, 8192, block_check_mov, 8193},
        {&format_mov, stream, false, 8192, block_check_mov, 100000},
        // The movie ends right here: an MP3 after it starts its own file.
        {&format_mov, stream, true, 8192, block_check_mov, 8192},
        // An announced length past here, followed to its end.
        {&format_riff, stream, false, 8192, block_check_expected_size, 20000},
        // A length without a walk that confirms it is no reason.
        {&format_raf, stream, true, 8192, nullptr, 20000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.in_progress != nullptr ? c.in_progress->extension : "none") + " " +
                     std::to_string(c.expected));
        Record in, nf(4096);
        if (c.in_progress != nullptr) {
            in.of(c.in_progress);
            in->size = c.size;
            in->block_check = c.walk;
            in->expected_size = c.expected;
        }
        EXPECT_EQ(c.accepted ? 1 : 0, check(header_check_mp3, c.head, in.f, nf.f));
    }
}

// Frames, then a tag at file offset lead, fed block by block from the first frame.
// The frames are 417 bytes long: bytes before them that the walk never looks at put
// the tag where the case wants it.
struct Tagged {
    bytes_t file;
    uint64_t start;
    uint64_t tag_at;
    Tagged(size_t lead, const bytes_t &tag) : file(lead % 417, 0x33), start(lead % 417), tag_at(lead)
    {
        const bytes_t audio = frames(lead / 417);
        file.insert(file.end(), audio.begin(), audio.end());
        file.insert(file.end(), tag.begin(), tag.end());
    }
};

uint64_t walk_end(const Tagged &t, uint32_t bs, int *result = nullptr)
{
    Record f(bs);
    f->expected_size = t.start;
    f->block_check = block_check_mp3;
    // Blocks of zeros after the data, past the farthest end mark a tag may have.
    const int r = feed(t.file, f.f, bs, 6000 / bs + 4);
    if (result != nullptr)
        *result = r;
    return f->expected_size;
}

bytes_t lyrics3(const std::string &body, const char *end_mark)
{
    bytes_t b;
    put(b, 0, "LYRICSBEGIN" + body);
    if (std::string(end_mark) == "LYRICS200") {
        char size[7];
        snprintf(size, sizeof(size), "%06zu", b.size());
        put(b, b.size(), std::string(size));
    }
    put(b, b.size(), end_mark);
    return b;
}

TEST(Mp3BlockCheck, TrailingTagsEndTheStreamAfterThem)
{
    const bytes_t v2 = lyrics3("IND0000210LYR00010Lighthouse", "LYRICS200");
    const bytes_t v1 = lyrics3("[00:01]Harbour lights", "LYRICSEND");
    bytes_t ape;
    put(ape, 0, "APETAGEX");
    put_le32(ape, 8, 2000);
    put_le32(ape, 12, 100); // items and footer
    ape.resize(132, 0x20);
    const bytes_t v1_tag = id3v1();
    bytes_t v2_v1 = v2;
    v2_v1.insert(v2_v1.end(), v1_tag.begin(), v1_tag.end());
    bytes_t long_lyrics = lyrics3(std::string(3000, 'x'), "LYRICS200");
    struct Case {
        const char *name;
        bytes_t tag;
        uint64_t length; // of the tag as the walk takes it
    } cases[] = {
        {"ID3v1", id3v1(), 128},
        {"APE with header", ape, 132},
        {"Lyrics3 v2", v2, v2.size()},
        {"Lyrics3 v1", v1, v1.size()},
        {"Lyrics3 v2 then ID3v1", v2_v1, v2_v1.size()},
        {"Lyrics3 v2 of 3000 bytes", long_lyrics, long_lyrics.size()},
        // No end mark within 5100 bytes: the stream ends before "LYRICSBEGIN".
        {"Lyrics3 without an end", lyrics3(std::string(6000, 'x'), ""), 0},
    };
    for (const Case &c : cases) {
        for (uint32_t bs : {512u, 4096u}) {
            // The tag at several places in a block, its last 1004 bytes among them.
            for (size_t lead : {417u * 3, 4096u - 900, 4096u - 417, 8192u - 20}) {
                SCOPED_TRACE(std::string(c.name) + " @" + std::to_string(bs) + " tag at " + std::to_string(lead));
                const Tagged t(lead, c.tag);
                int result = 0;
                EXPECT_EQ(t.tag_at + c.length, walk_end(t, bs, &result));
                EXPECT_EQ(DC_STOP, result);
            }
        }
    }
}

TEST(Mp3BlockCheck, MusicMatchTagsOfTheFourVersions)
{
    const bytes_t fixture = audio("mp3-musicmatch.mp3");
    const bytes_t bare = audio("mp3-bare.mp3");
    const bytes_t tag(fixture.begin() + static_cast<long>(bare.size()), fixture.end());
    EXPECT_EQ(tag.size(), mp3_trailing_tag_size(tag.data(), 0, tag.size()));
    // The whole tag must be in the buffer.
    EXPECT_EQ(0u, mp3_trailing_tag_size(tag.data(), 0, tag.size() - 1));
    EXPECT_EQ(0u, mp3_trailing_tag_size(tag.data(), 1, tag.size()));

    // Without the optional header, each meta-data length, closed by the footer or by
    // an ID3v1 tag.
    const bytes_t image(300, 0x77);
    for (uint32_t meta : {7868u, 7936u, 8004u, 8132u}) {
        for (bool footer : {true, false}) {
            SCOPED_TRACE(std::to_string(meta) + (footer ? " footer" : " ID3v1"));
            bytes_t mm;
            put(mm, 0, "bmp ");
            put_le32(mm, 4, static_cast<uint32_t>(image.size()));
            mm.insert(mm.end(), image.begin(), image.end());
            put(mm, mm.size(), {0, 0, 0, 0});
            put(mm, mm.size(), std::string("18273645") + std::string(2, '\0'));
            mm.resize(mm.size() - 14 + 280 + meta, ' ');
            if (footer) {
                put(mm, mm.size(), "Brava Software Inc.");
                mm.resize(mm.size() - 19 + 48, 0);
            } else {
                const bytes_t v1 = id3v1();
                mm.insert(mm.end(), v1.begin(), v1.end());
            }
            EXPECT_EQ(mm.size(), mp3_trailing_tag_size(mm.data(), 0, mm.size()));
            for (uint32_t bs : {512u, 4096u, 65536u}) {
                const Tagged t(4096 - 500, mm);
                EXPECT_EQ(t.file.size(), walk_end(t, bs)) << bs;
            }
            // A broken version block: not a tag, the stream ends before it.
            bytes_t broken = mm;
            broken[8 + image.size() + 4] = 'X';
            EXPECT_EQ(0u, mp3_trailing_tag_size(broken.data(), 0, broken.size()));
            const Tagged t(4096 - 500, broken);
            EXPECT_EQ(t.tag_at, walk_end(t, 512));
        }
    }
}

TEST(Mp3BlockCheck, HostileTagsNeverReadOutsideTheWindowAndEveryWalkEnds)
{
    bytes_t ape_huge;
    put(ape_huge, 0, "APETAGEX");
    put_le32(ape_huge, 12, 0xFFFFFFFF);
    ape_huge.resize(64, 0);
    bytes_t mm_huge;
    put(mm_huge, 0, "jpg ");
    put_le32(mm_huge, 4, 0xFFFFFFFF);
    mm_huge.resize(4000, 0);
    bytes_t lyrics_begin;
    put(lyrics_begin, 0, "LYRICSBEGIN");
    for (uint32_t bs : {16u, 512u, 4096u}) {
        SCOPED_TRACE(bs);
        // The APE tag's size moves the cursor 4 GiB on: the walk waits for it.
        const Tagged ape(417 * 2, ape_huge);
        EXPECT_EQ(ape.tag_at + 0xFFFFFFFFull + 32, walk_end(ape, bs));
        // A MusicMatch image of 4 GiB: the cursor stays on the tag while it waits.
        const Tagged mm(417 * 2, mm_huge);
        EXPECT_EQ(mm.tag_at, walk_end(mm, bs));
        // "LYRICSBEGIN" in the last bytes the walk looks at (a 17-byte header), the
        // data ending right after it.
        for (size_t lead = 417 * 2; lead < 417 * 2 + 40; lead++) {
            const Tagged lyr(lead, lyrics_begin);
            int result = 0;
            EXPECT_EQ(lyr.tag_at, walk_end(lyr, bs, &result));
            EXPECT_EQ(DC_STOP, result);
        }
    }
}

} // namespace
