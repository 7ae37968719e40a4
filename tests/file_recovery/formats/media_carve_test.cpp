// Real files carved out of filler as the carving pass does, at block sizes 512 and
// 4096, through the engine's header search and every enabled module.
#include "file_recovery/formats/format_modules.h"
#include "formats_test_util.h"
#include "jpeg_bytes.h"
#include "support/format_harness.h"

#include <gtest/gtest.h>

#include <string>

using namespace fmttest;

namespace {

const uint32_t block_sizes[] = {512, 4096};

TEST(MediaCarve, FilesEndingThemselvesAreCarvedToTheirExactLength)
{
    UtcZone utc_zone;
    struct Case {
        const char *file;
        const char *extension;
        const format_desc_t *format;
        uint64_t time;
    } cases[] = {
        {"jpeg-baseline.jpg", "jpg", &format_jpg, 0},
        {"jpeg-restart.jpg", "jpg", &format_jpg, 0},
        {"jpeg-exif.jpg", "jpg", &format_jpg, utc(2021, 6, 15, 10, 20, 30)},
        {"jpeg-exif-xmp.jpg", "jpg", &format_jpg, 0},
        // Several scans with tables between them: progressive from three programs,
        // progressive with a restart marker every row, arithmetic-coded sequential and
        // progressive.
        {"jpeg-progressive.jpg", "jpg", &format_jpg, 0},
        {"jpeg-jpegtran-progressive.jpg", "jpg", &format_jpg, 0},
        {"jpeg-interlace-plane.jpg", "jpg", &format_jpg, 0},
        {"jpeg-progressive-restart.jpg", "jpg", &format_jpg, 0},
        {"jpeg-arithmetic.jpg", "jpg", &format_jpg, 0},
        {"jpeg-arithmetic-progressive.jpg", "jpg", &format_jpg, 0},
        {"sound.wav", "wav", &format_riff, 0},
        // Its frames carry the "AVI1" mark: none of them starts a picture.
        {"video-avi1.avi", "avi", &format_riff, 0},
    };
    for (const Case &c : cases) {
        const bytes_t data = media(c.file);
        carve_in_each_layout(c.file, data, {}, nullptr, [&](const auto &r, uint32_t bs, const auto &) {
            ASSERT_TRUE(r.accepted);
            EXPECT_EQ(1u, r.all.size());
            EXPECT_FALSE(r.file.open);
            EXPECT_EQ(c.extension, r.file.extension);
            EXPECT_EQ(c.format, r.file.descriptor);
            EXPECT_EQ(data.size(), r.file.length);
            EXPECT_EQ(data.size(), r.file.expected_size);
            EXPECT_EQ(c.time, r.file.time);
            // Whole blocks, up to the block that holds the end.
            EXPECT_EQ((data.size() + bs - 1) / bs * bs, r.file.size);
            if (c.format == &format_jpg) {
                EXPECT_EQ(find(data, {0xFF, 0xDA}), r.file.min_size);
            }
        });
    }
}

TEST(MediaCarve, TiffsGrowUntilTheNextHeader)
{
    UtcZone utc_zone;
    const bytes_t next = media("jpeg-baseline.jpg");
    for (const tiff_media_t &c : tiff_media()) {
        const bytes_t data = media(c.file);
        for (uint32_t bs : block_sizes) {
            SCOPED_TRACE(std::string(c.file) + " @" + std::to_string(bs));
            filler_layout_t layout;
            layout.after = next;
            const carve_result_t r = carve_in_filler(data, bs, layout);
            ASSERT_TRUE(r.accepted);
            ASSERT_EQ(2u, r.all.size());
            EXPECT_EQ(c.extension, r.file.extension);
            EXPECT_EQ(&format_tif, r.file.descriptor);
            EXPECT_EQ(c.time, r.file.time);
            EXPECT_EQ(0u, r.file.expected_size);
            // No block check: its blocks, the filler's, up to the picture after it.
            const uint64_t blocks = (data.size() + bs - 1) / bs + layout.tail_blocks;
            EXPECT_EQ(blocks * bs, r.file.size);
            EXPECT_EQ(r.file.size, r.file.length);
            EXPECT_EQ("jpg", r.all[1].extension);
            EXPECT_EQ(r.file.start + r.file.size, r.all[1].start);
        }
    }
    // With nothing after it, a TIFF runs to the end of the data and is listed so.
    const bytes_t tiff = media("tiff-le.tif");
    const carve_result_t last = carve_in_filler(tiff, 512);
    ASSERT_TRUE(last.accepted);
    EXPECT_TRUE(last.file.open);
    EXPECT_EQ(((tiff.size() + 511) / 512 + 2) * 512, last.file.size);
}

TEST(MediaCarve, JfifFramesOfAnAviStartPicturesButTheAviKeepsItsLength)
{
    // ffmpeg's frames are plain JFIF pictures. One starts at a block boundary; a frame
    // is refused inside an AVI only when it carries the "AVI1" mark (or the AVI is of
    // the frames-after-header kind), so that one is listed as a picture too. The AVI
    // still exports its whole announced length.
    const bytes_t avi = media("video-mjpeg.avi");
    ASSERT_EQ(8192u, find(avi, {0xFF, 0xD8, 0xFF}));
    for (uint32_t bs : block_sizes) {
        SCOPED_TRACE(bs);
        const carve_result_t r = carve_in_filler(avi, bs);
        ASSERT_TRUE(r.accepted);
        EXPECT_EQ("avi", r.file.extension);
        EXPECT_EQ(avi.size(), r.file.length);
        EXPECT_EQ(8192u, r.file.size);
        ASSERT_GE(r.all.size(), 2u);
        EXPECT_EQ("jpg", r.all[1].extension);
        EXPECT_EQ(r.file.start + 8192, r.all[1].start);
    }
}

TEST(MediaCarve, OpenDmlExtensionChunksStayInTheirAvi)
{
    // The real AVI, padded inside its RIFF chunk with a JUNK chunk so that it ends on
    // a 4096-byte boundary, then two "AVIX" chunks: the first lies at a block start,
    // where the header search sees "RIFF".
    bytes_t avi = media("video-avi1.avi");
    const uint32_t pad = static_cast<uint32_t>((4096 - (avi.size() + 8) % 4096) % 4096);
    put(avi, avi.size(), "JUNK");
    put_le32(avi, avi.size(), pad);
    avi.resize(avi.size() + pad, 0);
    put_le32(avi, 4, static_cast<uint32_t>(avi.size() - 8));
    ASSERT_EQ(0u, avi.size() % 4096);
    const size_t first_avix = avi.size();
    append_avix(avi, 5000);
    append_avix(avi, 777);
    for (uint32_t bs : block_sizes) {
        SCOPED_TRACE(bs);
        const carve_result_t r = carve_in_filler(avi, bs);
        ASSERT_TRUE(r.accepted);
        EXPECT_EQ("avi", r.file.extension);
        EXPECT_EQ(avi.size(), r.file.length);
        EXPECT_GT(r.file.size, first_avix);
        size_t avis = 0;
        for (const carved_t &c : r.all)
            avis += c.extension == "avi";
        EXPECT_EQ(1u, avis);
    }
}

TEST(MediaCarve, RawGuardKeepsItsFirst2048BytesToItself)
{
    // A Panasonic raw header block, then pictures at 512 and at 2560: while the raw
    // file is no larger than its guard, no header is searched.
    bytes_t raw;
    put(raw, 0, {'I', 'I', 'U', 0, 8, 0, 0, 0});
    raw.resize(512, 0x11);
    const bytes_t pic = jpeg_file({jpeg_app0_jfif()}, 64, 64, 300);
    bytes_t image = raw;
    append(image, pic);
    image.resize(2560, 0x11);
    append(image, pic);
    const carve_result_t r = carve_in_filler(image, 512);
    ASSERT_TRUE(r.accepted);
    EXPECT_EQ("rw2", r.file.extension);
    EXPECT_EQ(2560u, r.file.size);
    ASSERT_EQ(2u, r.all.size());
    EXPECT_EQ(r.file.start + 2560, r.all[1].start);
    EXPECT_EQ(pic.size(), r.all[1].length);
}

} // namespace
