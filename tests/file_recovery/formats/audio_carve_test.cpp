// Real sound and music files carved out of filler as the carving pass does, at block
// sizes 512 and 4096, through the engine's header search and every enabled module.
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_table.h"
#include "formats_test_util.h"
#include "support/format_harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace fmttest;

namespace {

TEST(AudioCarve, StreamsAndFilesThatEndThemselvesAreCarvedToTheirExactLength)
{
    // "gsm" is off by default.
    const std::vector<format_enable_t> gsm_on = defaults_and(&format_gsm);
    struct Case {
        const char *file;
        const char *extension;
        const format_desc_t *format;
    } cases[] = {
        // Frame and chunk walks.
        {"mp3-cbr-id3v2.mp3", "mp3", &format_mp3},
        {"mp3-vbr-id3v2.mp3", "mp3", &format_mp3},
        {"mp3-id3v1.mp3", "mp3", &format_mp3},
        {"mp3-mpeg2.mp3", "mp3", &format_mp3},
        {"mp3-mpeg25.mp3", "mp3", &format_mp3},
        {"mp3-bare.mp3", "mp3", &format_mp3},
        {"mp2-id3v24.mp3", "mp3", &format_mp3},
        {"mp3-ape.mp3", "mp3", &format_mp3},
        {"mp3-lyrics3.mp3", "mp3", &format_mp3},
        {"mp3-musicmatch.mp3", "mp3", &format_mp3},
        {"mp3-id3v24-footer.mp3", "mp3", &format_mp3},
        {"wavpack.wv", "wv", &format_wv},
        {"vorbis.ogg", "ogg", &format_ogg},
        {"opus.ogg", "ogg", &format_ogg},
        // ffmpeg puts the Theora stream's first page first.
        {"theora.ogv", "ogm", &format_ogg},
        {"speech.amr", "amr", &format_amr},
        {"speech-dtx.amr", "amr", &format_amr},
        {"tune.mid", "mid", &format_mid},
        {"seekable.caf", "caf", &format_caf},
        {"speech.gsm", "gsm", &format_gsm},
        // Expected sizes from the header.
        {"sound.au", "au", &format_au},
        {"sound.aiff", "aif", &format_aif},
        {"sound.aifc", "aif", &format_aif},
        {"ra3.ra", "ra", &format_ra},
        {"ra4.ra", "ra", &format_ra},
        {"project.flp", "flp", &format_flp},
        {"library.itu", "itu", &format_itu},
        {"loop.rx2", "rx2", &format_rx2},
    };
    for (const Case &c : cases)
        expect_carved_exactly(c.file, audio(c.file),
                              carve_expect_t(c.extension, c.format).open_at_end(false).with_expected_size(),
                              gsm_on.data());
}

TEST(AudioCarve, FilesWithoutAnEndGrowToTheNextFile)
{
    struct Case {
        const char *file;
        const char *extension;
        const format_desc_t *format;
    } cases[] = {
        // (FLAC ends with its last frame: structure_ends_test.cpp.)
        {"module.it", "it", &format_it},
        {"audio.shn", "shn", &format_shn},         {"dictation.dss", "dss", &format_dss},
        {"dictation.ds2", "ds2", &format_ds2},     {"session.ses", "ses", &format_ses},
        {"song.rns", "rns", &format_rns},          {"session.ptf", "ptf", &format_ptf},
        {"score.sib", "sib", &format_sib},         {"project.logic", "logic", &format_logic},
        {"score.ptb", "ptb", &format_ptb},         {"audio.ape", "ape", &format_ape},
        {"module.xm", "xm", &format_xm},           {"piped.au", "au", &format_au},
        // The audio data chunk's size is -1: the data runs to the file's end.
        {"piped.caf", "caf", &format_caf},
    };
    for (const Case &c : cases)
        expect_runs_to_next_file(c.file, audio(c.file), {c.extension, c.format});
}

TEST(AudioCarve, ABareStreamRightAfterAnotherIsFoundAtItsStart)
{
    // Two streams without tags, the second at the block after the first one's end:
    // the first one's walk decides at once that the slack after it is not a tag.
    const bytes_t first = audio("mp3-bare.mp3");
    const bytes_t second = audio("mp3-mpeg2.mp3");
    filler_layout_t base;
    base.tail_blocks = 0;
    base.after = second;
    carve_in_each_layout("two bare streams", first, base, nullptr, [&](const auto &r, uint32_t bs, const auto &) {
        ASSERT_TRUE(r.accepted);
        ASSERT_EQ(2u, r.all.size());
        EXPECT_EQ(first.size(), r.all[0].length);
        EXPECT_EQ(r.file.start + (first.size() + bs - 1) / bs * bs, r.all[1].start);
        EXPECT_EQ("mp3", r.all[1].extension);
        EXPECT_EQ(second.size(), r.all[1].length);
    });
}

} // namespace
