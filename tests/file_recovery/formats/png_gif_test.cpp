// PNG, MNG, JNG and GIF: the header checks, the chunk and block walks at every block
// size (each window its own allocation, so the sanitizer build sees a read past it),
// broken and hostile structures, and the final checks on written copies.
#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/gif.h"
#include "file_recovery/formats/png.h"
#include "pictures_test_util.h"

#include <gtest/gtest.h>

#include <string>

using namespace fmttest;

namespace {

const uint32_t walk_block_sizes[] = {16, 24, 100, 512, 4096};

// A chunk: length, type, data, a CRC (not checked by the carve).
void png_chunk(bytes_t &b, const std::string &type, const bytes_t &data, uint32_t length)
{
    const size_t at = b.size();
    put_be32(b, at, length);
    put(b, at + 4, type);
    b.insert(b.end(), data.begin(), data.end());
    put_be32(b, b.size(), 0x12345678);
}
void png_chunk(bytes_t &b, const std::string &type, const bytes_t &data)
{
    png_chunk(b, type, data, static_cast<uint32_t>(data.size()));
}

bytes_t png_magic()
{
    return {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
}

// A small PNG: IHDR, one IDAT of the given size, IEND.
bytes_t small_png(size_t idat = 300)
{
    bytes_t b = png_magic();
    png_chunk(b, "IHDR", bytes_t(13, 1));
    png_chunk(b, "IDAT", bytes_t(idat, 0x5A));
    png_chunk(b, "IEND", {});
    return b;
}

TEST(PngHeader, ChecksAndWhatTheyInstall)
{
    bytes_t digit = small_png();
    digit[15] = '1'; // "IHD1"
    bytes_t mng = small_png(), jng = small_png();
    mng[0] = 0x8A, mng[1] = 'M', mng[2] = 'N';
    jng[0] = 0x8B, jng[1] = 'J', jng[2] = 'N';
    struct Case {
        const char *what;
        header_check_t hc;
        bytes_t head;
        uint32_t blocksize;
        int accepted;
        const char *extension;
        block_check_t block_check;
        final_check_t final_check;
    } cases[] = {
        {"png", header_check_png, small_png(), 512, 1, "png", block_check_png, final_check_png},
        {"first type with a digit", header_check_png, digit, 512, 0, nullptr, nullptr, nullptr},
        {"mng", header_check_mng, mng, 512, 1, "mng", block_check_mng, final_check_expected_size},
        {"jng", header_check_jng, jng, 512, 1, "jng", block_check_png, final_check_expected_size},
        {"block size 8", header_check_png, small_png(), 8, 1, "png", block_check_png, final_check_png},
        {"block size 4", header_check_png, small_png(), 4, 1, "png", nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Record none, out(c.blocksize);
        ASSERT_EQ(c.accepted, check(c.hc, c.head, none.f, out.f));
        if (c.accepted == 0)
            continue;
        EXPECT_STREQ(c.extension, out->extension);
        EXPECT_EQ(16u, out->min_size);
        EXPECT_EQ(c.block_check, out->block_check);
        EXPECT_EQ(c.final_check, out->final_check);
        EXPECT_EQ(c.block_check != nullptr ? 8u : 0u, out->expected_size);
    }
}

TEST(PngHeader, PreviewsInsideSlideDocumentsAreNotNewFiles)
{
    struct Case {
        const format_desc_t *format;
        const char *extension;
        int accepted;
    } cases[] = {
        {&format_doc, "sld", 0}, {&format_doc, "sldprt", 0}, {&format_doc, "doc", 1},
        {&format_doc, "xls", 1}, {&format_zip, "sld", 1},
    };
    for (const Case &c : cases) {
        Record in, out;
        in.of(c.format);
        in->extension = c.extension;
        EXPECT_EQ(c.accepted, check(header_check_png, small_png(), in.f, out.f)) << c.extension;
    }
}

TEST(PngWalk, RealFilesEndAfterTheirEndChunkAtEveryBlockSize)
{
    for (const char *name : {"png-rgb.png", "png-palette.png", "png-adam7.png", "mng-3frames.mng", "jng.jng"}) {
        const bytes_t data = picture(name);
        const header_check_t hc = data[1] == 'M' ? header_check_mng : data[1] == 'J' ? header_check_jng
                                                                                       : header_check_png;
        for (uint32_t bs : walk_block_sizes) {
            Record rec(bs);
            EXPECT_EQ(DC_STOP, carve(hc, data, rec, bs)) << name << " @" << bs;
            EXPECT_EQ(data.size(), rec->expected_size) << name << " @" << bs;
        }
    }
}

TEST(PngWalk, EndChunkWithDataAndBrokenChains)
{
    // "IEND" ends the file 12 bytes plus its data length after the cursor.
    bytes_t with_data = png_magic();
    png_chunk(with_data, "IHDR", bytes_t(13, 1));
    png_chunk(with_data, "IEND", bytes_t(5, 0));
    with_data.resize(with_data.size() + 40, 'A'); // letters after it: not read
    // A chunk type with a digit in the middle of the file.
    bytes_t bad_type = small_png();
    const size_t idat = 8 + 25;
    bad_type[idat + 6] = '7';
    // Data overwritten before "IEND": the next cursor lands in zeros.
    bytes_t overwritten = small_png(2000);
    std::fill(overwritten.begin() + idat + 100, overwritten.end(), 0);
    // A garbage length past the format's limit, and the largest one allowed.
    bytes_t huge = small_png();
    put_be32(huge, idat, 0xFFFFFFF0);
    bytes_t limit = small_png();
    put_be32(limit, idat, PNG_CHUNK_MAX);
    struct Case {
        const char *what;
        bytes_t data;
        int result;
        uint64_t cursor;       // expected size after the walk
        uint64_t error_offset; // 0: none
    } cases[] = {
        {"IEND with data", with_data, DC_STOP, 8 + 25 + 17, 0},
        {"type with a digit", bad_type, DC_ERROR, idat, idat + 7},
        {"overwritten before IEND", overwritten, DC_ERROR, idat + 2012, idat + 2012 + 7},
        {"length 0xFFFFFFF0", huge, DC_ERROR, idat, idat + 7},
        {"length 2^31 - 1", limit, DC_CONTINUE, idat + 12 + uint64_t{PNG_CHUNK_MAX}, 0},
    };
    for (const Case &c : cases) {
        for (uint32_t bs : {16u, 512u}) {
            SCOPED_TRACE(std::string(c.what) + " @" + std::to_string(bs));
            Record rec(bs);
            EXPECT_EQ(c.result, carve(header_check_png, c.data, rec, bs));
            EXPECT_EQ(c.cursor, rec->expected_size);
            EXPECT_EQ(c.error_offset, rec->offset_error);
        }
    }
}


TEST(PngFinal, WrittenCopiesAreCutAfterIend)
{
    const bytes_t png = picture("png-rgb.png");
    bytes_t longer = png;
    longer.resize(png.size() + 3000, 0x77);
    const bytes_t cut(png.begin(), png.end() - 5);
    bytes_t broken = png;
    put_be32(broken, 8 + 25, 0x90000000); // the IDAT's length
    EXPECT_EQ(png.size(), written_final_size(final_check_png, longer, 8));
    EXPECT_EQ(png.size(), written_final_size(final_check_png, png, png.size()));
    EXPECT_EQ(0u, written_final_size(final_check_png, longer, longer.size() + 1)); // below the expected size
    EXPECT_EQ(0u, written_final_size(final_check_png, cut, 8));                   // "IEND" not all written
    EXPECT_EQ(0u, written_final_size(final_check_png, broken, 8));
}

// GIF89a of 2x2 pixels without a global colour table, then the given blocks.
bytes_t gif_head(const bytes_t &blocks)
{
    bytes_t b;
    put(b, 0, "GIF89a");
    put(b, 6, {2, 0, 2, 0, 0x00, 0, 0});
    b.insert(b.end(), blocks.begin(), blocks.end());
    return b;
}

// An image descriptor (no local table), code size 2, the sub-blocks, 00.
bytes_t gif_image(const bytes_t &sub_blocks)
{
    bytes_t b = {',', 0, 0, 0, 0, 2, 0, 2, 0, 0x00, 2};
    b.insert(b.end(), sub_blocks.begin(), sub_blocks.end());
    b.push_back(0);
    return b;
}

TEST(GifHeader, FirstBlockAndColourTable)
{
    struct Case {
        const char *what;
        bytes_t head;
        int accepted;
        uint64_t cursor;
    } cases[] = {
        {"trailer first", gif_head({';'}), 0, 0},
        {"image descriptor first", gif_head(gif_image({1, 0x44})), 1, 13},
        {"extension first", gif_head({'!', 0xF9, 4, 0, 0, 0, 0, 0}), 1, 13},
        {"other byte first", gif_head({'x'}), 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Record none, out;
        ASSERT_EQ(c.accepted, check(header_check_gif, c.head, none.f, out.f));
        if (c.accepted == 0)
            continue;
        EXPECT_STREQ("gif", out->extension);
        EXPECT_EQ(42u, out->min_size);
        EXPECT_EQ(c.cursor, out->expected_size);
        EXPECT_EQ(block_check_gif, out->block_check);
        EXPECT_EQ(final_check_gif, out->final_check);
    }
    // A global table of 2^(7 + 1) entries moves the first block to 13 + 768.
    bytes_t global = gif_head({});
    global[10] = 0x87;
    global.resize(13 + 768, 0);
    const bytes_t image = gif_image({1, 0});
    global.insert(global.end(), image.begin(), image.end());
    Record none, out;
    ASSERT_EQ(1, check(header_check_gif, global, none.f, out.f));
    EXPECT_EQ(13u + 768, out->expected_size);
    Record one(1);
    EXPECT_EQ(1, check(header_check_gif, global, none.f, one.f));
    EXPECT_EQ(nullptr, one->block_check);
}

TEST(GifWalk, BlocksSubBlocksAndTheTrailer)
{
    bytes_t ok = gif_head(gif_image({3, 1, 2, 3, 2, 4, 5}));
    put(ok, ok.size(), {'!', 0xFE, 2, 'h', 'i', 0, ';'});
    const uint64_t end = ok.size();
    ok.resize(ok.size() + 700, '!'); // after the trailer: never looked at
    bytes_t bad = gif_head(gif_image({1, 9}));
    bad.push_back('Q');
    bad.resize(bad.size() + 100, 0);
    for (uint32_t bs : walk_block_sizes) {
        SCOPED_TRACE(bs);
        Record good(bs), broken(bs);
        EXPECT_EQ(DC_STOP, carve(header_check_gif, ok, good, bs));
        EXPECT_EQ(end, good->expected_size);
        EXPECT_EQ(DC_ERROR, carve(header_check_gif, bad, broken, bs));
    }
    // Sub-blocks whose lengths reach the window's end exactly, or jump past it: the
    // walk waits for the block that holds the next length byte.
    for (uint32_t bs : {16u, 32u}) {
        bytes_t chain = gif_head({});
        bytes_t subs;
        for (int k = 0; k < 40; k++) {
            const uint8_t n = static_cast<uint8_t>(k % 3 == 0 ? bs - 1 : k % 3 == 1 ? 2 * bs : 0x7F);
            subs.push_back(n);
            subs.insert(subs.end(), n, 0x11);
        }
        const bytes_t image = gif_image(subs);
        chain.insert(chain.end(), image.begin(), image.end());
        chain.push_back(';');
        Record rec(bs);
        EXPECT_EQ(DC_STOP, carve(header_check_gif, chain, rec, bs)) << bs;
        EXPECT_EQ(chain.size(), rec->expected_size) << bs;
    }
    for (const char *name : {"gif87a.gif", "gif89a-anim.gif", "gif89a-local.gif"}) {
        const bytes_t data = picture(name);
        for (uint32_t bs : walk_block_sizes) {
            Record rec(bs);
            EXPECT_EQ(DC_STOP, carve(header_check_gif, data, rec, bs)) << name << " @" << bs;
            EXPECT_EQ(data.size(), rec->expected_size) << name << " @" << bs;
        }
    }
}

TEST(GifFinal, WrittenCopiesEndWithTheTrailer)
{
    const bytes_t gif = picture("gif87a.gif");
    bytes_t longer = gif;
    longer.resize(gif.size() + 512, 0x3B);
    EXPECT_EQ(gif.size(), written_final_size(final_check_gif, longer, gif.size()));
    EXPECT_EQ(0u, written_final_size(final_check_gif, longer, gif.size() - 1)); // not 00 3B before it
    EXPECT_EQ(0u, written_final_size(final_check_gif, gif, gif.size() + 1));    // past what was written
    EXPECT_EQ(0u, written_final_size(final_check_gif, gif, 1));
}

} // namespace
