// Real video files carved out of filler as the carving pass does, at block sizes 512
// and 4096, through the engine's header search and every enabled module.
#include "file_recovery/formats/format_modules.h"
#include "formats_test_util.h"
#include "support/format_harness.h"

#include <gtest/gtest.h>

#include <string>

using namespace fmttest;

namespace {

struct exact_case_t {
    const char *file;
    const char *extension;
    const format_desc_t *also_on; // a format off by default the case needs
};

TEST(VideoCarve, FilesEndingThemselvesAreCarvedToTheirExactLength)
{
    const exact_case_t cases[] = {
        {"mpeg1.mpg", "mpg", nullptr},
        {"mpeg2.vob", "mpg", nullptr},
        {"camcorder.ts", "m2t", nullptr},
        {"stream.ts", "ts", &format_ts},
        {"stream.m2ts", "m2ts", nullptr},
        {"movie.mp4", "mp4", nullptr},
        {"movie.mov", "mov", nullptr},
        {"movie.3gp", "3gp", nullptr},
        {"movie.3g2", "3g2", nullptr},
        {"audio.m4a", "m4a", nullptr},
        // Its fragments ("moof" boxes) are top-level atoms of the movie.
        {"fragmented.mp4", "mp4", nullptr},
        {"movie.mkv", "mkv", nullptr},
        {"merged.mkv", "mkv", nullptr},
        {"movie.webm", "webm", nullptr},
        {"pal.dv", "dv", nullptr},
        {"ntsc.dv", "dv", nullptr},
        {"movie.flv", "flv", nullptr},
        {"movie.wmv", "wmv", nullptr},
        {"audio.wma", "wma", nullptr},
        // Its header object is larger than a header check's buffer: walked as far as
        // the buffer holds, which gives the length but not the stream objects after
        // the text.
        {"metadata.wma", "asf", nullptr},
        {"movie.swf", "swf", nullptr},
        {"movie.wtv", "wtv", nullptr},
        {"manager.ifo", "ifo", nullptr},
        {"titleset.ifo", "ifo", nullptr},
        // Its codestream box is walked by its length.
        {"picture.jp2", "jp2", nullptr},
    };
    for (const exact_case_t &c : cases) {
        const bytes_t data = video(c.file);
        const std::vector<format_enable_t> enable = c.also_on != nullptr ? defaults_and(c.also_on)
                                                                         : std::vector<format_enable_t>();
        carve_in_each_layout(c.file, data, {}, enable.empty() ? nullptr : enable.data(),
                             [&](const carve_result_t &r, uint32_t bs, const filler_layout_t &) {
                                 ASSERT_TRUE(r.accepted);
                                 EXPECT_EQ(c.extension, r.file.extension);
                                 EXPECT_FALSE(r.file.open);
                                 EXPECT_EQ(data.size(), r.file.length);
                                 EXPECT_EQ(data, testsupport::exported_bytes(r.image, r.file));
                                 // Whole blocks, up to the block that holds the end; a walk
                                 // that reaches a block's end sees the next block before it
                                 // knows the file ended.
                                 EXPECT_LE(data.size(), r.file.size);
                                 EXPECT_GE((data.size() + bs - 1) / bs * bs + bs, r.file.size);
                             });
    }
}

TEST(VideoCarve, CompressedFlashMovieExportsItsAnnouncedLength)
{
    // The header announces the uncompressed length: the export holds the file and
    // then the bytes after it up to that length.
    const bytes_t swc = video("movie.swc");
    const uint32_t announced = uint32_t{swc[4]} | uint32_t{swc[5]} << 8 | uint32_t{swc[6]} << 16 |
                               uint32_t{swc[7]} << 24;
    ASSERT_GT(announced, swc.size());
    for (uint32_t bs : {512u, 4096u}) {
        SCOPED_TRACE(bs);
        filler_layout_t layout;
        layout.tail_blocks = 4096 / bs + 1;
        const carve_result_t r = carve_in_filler(swc, bs, layout);
        ASSERT_TRUE(r.accepted);
        EXPECT_EQ("swc", r.file.extension);
        EXPECT_EQ(announced, r.file.length);
        const bytes_t exported = testsupport::exported_bytes(r.image, r.file);
        EXPECT_EQ(swc, bytes_t(exported.begin(), exported.begin() + static_cast<long>(swc.size())));
    }
}

TEST(VideoCarve, FilesWithoutAnEndRunToTheNextHeader)
{
    // No end the pass can see: a live recording's unknown segment size, media data to
    // the end of the file, formats that give no length.
    const struct {
        const char *file;
        const char *extension;
    } cases[] = {
        {"live.webm", "webm"}, {"unended.mp4", "mp4"}, {"movie.rm", "rm"}, {"movie.mxf", "mxf"},
    };
    const bytes_t next = media("jpeg-baseline.jpg");
    for (const auto &c : cases) {
        const bytes_t data = video(c.file);
        for (uint32_t bs : {512u, 4096u}) {
            SCOPED_TRACE(std::string(c.file) + " @" + std::to_string(bs));
            filler_layout_t layout;
            layout.after = next;
            const carve_result_t r = carve_in_filler(data, bs, layout);
            ASSERT_TRUE(r.accepted);
            ASSERT_GE(r.all.size(), 2u);
            EXPECT_EQ(c.extension, r.file.extension);
            EXPECT_EQ(0u, r.file.expected_size);
            const uint64_t blocks = (data.size() + bs - 1) / bs + layout.tail_blocks;
            EXPECT_EQ(blocks * bs, r.file.length);
            const bytes_t exported = testsupport::exported_bytes(r.image, r.file);
            EXPECT_EQ(data, bytes_t(exported.begin(), exported.begin() + static_cast<long>(data.size())));
            EXPECT_EQ("jpg", r.all.back().extension);
            EXPECT_EQ(r.file.start + r.file.length, r.all.back().start);
        }
    }
}

} // namespace
