// Pictures, sounds and videos that today's programs write, each carved out of random
// and zeroed filler at block sizes 512 and 4096 and exported as the export does (the
// writer's copy, the format's final check and rename): each one's format or structure
// gives its end, so it comes out byte for byte, and no other file is listed inside it.
#include "file_recovery/formats/format_modules.h"
#include "formats_test_util.h"

#include <gtest/gtest.h>

#include <string>

using namespace fmttest;

namespace {

// Each case names a fixture file and the extension its carve must report; also_on, when set, is
// handed to defaults_and to build that case's format enable list.
struct media_case_t {
    const char *folder; // under tests/fixtures/
    const char *file;
    const char *extension;
    const format_desc_t *also_on = nullptr; // a format off by default the case needs
};

const media_case_t cases[] = {
    // Audio: lame, ffmpeg, oggenc, opusenc, sox, wavpack.
    {"audio", "mp3-cbr-id3v2.mp3", "mp3"},
    {"audio", "mp3-vbr-id3v2.mp3", "mp3"},
    {"audio", "mp3-id3v23-cover.mp3", "mp3"},
    {"audio", "mp3-id3v24-cover.mp3", "mp3"},
    {"audio", "mp3-mpeg2.mp3", "mp3"},
    {"audio", "mp3-mpeg25.mp3", "mp3"},
    {"audio", "vorbis.ogg", "ogg"},
    {"audio", "opus.ogg", "ogg"},
    {"audio", "theora.ogv", "ogm"},
    {"media", "sound.wav", "wav"},
    {"audio", "sound.aiff", "aif"},
    {"audio", "sound.aifc", "aif"},
    {"audio", "sound.au", "au"},
    {"audio", "seekable.caf", "caf"},
    {"audio", "wavpack.wv", "wv"},
    {"video", "audio.wma.gz", "wma"},
    // Video: ffmpeg.
    {"video", "movie.mp4.gz", "mp4"},
    {"video", "movie.mov.gz", "mov"},
    {"video", "movie.3gp.gz", "3gp"},
    {"video", "audio.m4a.gz", "m4a"},
    {"video", "mp3-index-last.mp4.gz", "mp4"},
    {"video", "movie.mkv.gz", "mkv"},
    {"video", "movie.webm.gz", "webm"},
    {"video", "mpeg1.mpg.gz", "mpg"},
    {"video", "mpeg2.vob.gz", "mpg"},
    {"video", "vcd.mpg.gz", "mpg"},
    {"video", "pal.dv.gz", "dv"},
    {"video", "ntsc.dv.gz", "dv"},
    {"video", "movie.flv.gz", "flv"},
    {"video", "movie.swf.gz", "swf"},
    {"video", "movie.wmv.gz", "wmv"},
    {"video", "stream.ts.gz", "ts", &format_ts},
    {"video", "stream.m2ts.gz", "m2ts"},
    // Pictures: ImageMagick, ffmpeg and ppmtopict.
    {"pictures", "png-rgb.png", "png"},
    {"pictures", "png-palette.png", "png"},
    {"pictures", "png-adam7.png", "png"},
    {"pictures", "apng.png", "png"},
    {"pictures", "mng-3frames.mng", "mng"},
    {"pictures", "jng.jng", "jng"},
    {"pictures", "gif87a.gif", "gif"},
    {"pictures", "gif89a-anim.gif", "gif"},
    {"pictures", "gif89a-local.gif", "gif"},
    {"pictures", "bmp3-1bit.bmp", "bmp"},
    {"pictures", "bmp3-8bit.bmp", "bmp"},
    {"pictures", "bmp3-24bit.bmp", "bmp"},
    {"pictures", "bmp-32bit.bmp", "bmp"},
    {"pictures", "psd-raw.psd", "psd"},
    {"pictures", "psd-rle.psd", "psd"},
    {"pictures", "psd-layers.psd", "psd"},
    {"pictures", "psb.psb", "psb"},
    {"pictures", "ico-32.ico", "ico"},
    {"pictures", "ico-256.ico", "ico"},
    {"pictures", "ico-multi.ico", "ico"},
    {"pictures", "dpx-le.dpx", "dpx"},
    {"pictures", "dpx-be.dpx", "dpx"},
    {"pictures", "dpx-v2.dpx", "dpx"},
    {"pictures", "pict.pct", "pct"},
    {"pictures", "pict-netpbm.pct", "pct"},
};

TEST(MediaExport, TodaysFilesComeOutWhole)
{
    for (const media_case_t &c : cases) {
        const bytes_t data = fixture_file(c.folder, c.file);
        // The vector must outlive the carve call below, because only its data pointer is passed
        // on.
        const std::vector<format_enable_t> enable = defaults_and(c.also_on);
        // The callback runs once per layout, and an ASSERT failure inside it returns from the
        // lambda alone, so the remaining layouts and cases still run.
        carve_in_each_layout(c.file, data, {}, enable.data(), [&](const auto &r, uint32_t, const auto &) {
            ASSERT_TRUE(r.accepted);
            EXPECT_EQ(c.extension, r.file.extension);
            // Nothing else starts inside it.
            for (const testsupport::carved_t &other : r.all) {
                // The carve being checked is skipped by its start, so only other files found in
                // the same image are tested.
                if (other.start != r.file.start) {
                    // Another start must lie before the file or at or past its last byte: for a
                    // 1000-byte file at 4096, a start of 5096 passes and 5095 fails; the message
                    // gives that start relative to the file.
                    EXPECT_TRUE(other.start < r.file.start || other.start >= r.file.start + data.size())
                        << other.extension << " at " << other.start - r.file.start;
                }
            }
            const bytes_t out = exported_file(r.image, r.file);
            // Sizes are compared first so a length mismatch shows both counts; the whole-content
            // check below only reports true or false.
            EXPECT_EQ(data.size(), out.size());
            EXPECT_TRUE(out == data);
        });
    }
}

// The movie's own MP3 frames must not open files inside it, while a real MP3 placed after it must
// still be found.
TEST(MediaExport, AnMp3AfterAMovieOfMp3FramesStartsItsOwnFile)
{
    const bytes_t movie = fixture_file("video", "mp3-index-last.mp4.gz");
    const bytes_t mp3 = fixture_file("audio", "mp3-bare.mp3");
    // A gap of 0 puts the MP3 in the block right after the movie's last block; 2 leaves two filler
    // blocks between them.
    for (uint32_t gap : {0u, 2u}) {
        testsupport::filler_layout_t base;
        base.tail_blocks = gap;
        base.after = mp3;
        carve_in_each_layout("gap " + std::to_string(gap), movie, base, nullptr,
                             [&](const auto &r, uint32_t bs, const auto &) {
                                 ASSERT_TRUE(r.accepted);
                                 // Exactly two carves: any file started inside the movie's frames
                                 // would raise the count.
                                 ASSERT_EQ(2u, r.all.size());
                                 // all[0] is taken to be the movie, so the carves are expected in
                                 // order of their start.
                                 EXPECT_EQ(movie, exported_file(r.image, r.all[0]));
                                 EXPECT_EQ("mp3", r.all[1].extension);
                                 // The MP3 starts at the movie's size rounded up to whole blocks
                                 // plus the gap: a 10000-byte movie at bs 4096 fills 3 blocks
                                 // (12288), and a gap of 2 adds 8192, giving 20480 past the
                                 // movie's start.
                                 EXPECT_EQ(r.file.start + (movie.size() + bs - 1) / bs * bs + gap * bs,
                                           r.all[1].start);
                                 EXPECT_EQ(mp3, exported_file(r.image, r.all[1]));
                             });
    }
}

} // namespace
