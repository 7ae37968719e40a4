// The audio fixtures carved by the carving pass itself with the real format table.
#include "pass_placed.h"

#include <gtest/gtest.h>

using namespace fmttest;

namespace {

// Runs the same fixtures as the carve tests, but through the whole carving pass and its real
// format table rather than one format at a time.
TEST(AudioPass, EachFixtureAtItsStartAndExactWhereItsFormatEndsIt)
{
    // Each entry gives the fixture's name, the extension the carve should report, and a flag. The
    // flag is true where the carve tests expect an exact-length cut and false where they expect
    // the file to grow to the next one. FLAC is also true, since its last frame ends it.
    std::vector<placed_file_t> placed = {
        {"mp3-cbr-id3v2.mp3", "mp3", true}, {"mp3-vbr-id3v2.mp3", "mp3", true}, {"mp3-id3v1.mp3", "mp3", true},
        {"mp3-mpeg2.mp3", "mp3", true},     {"mp3-mpeg25.mp3", "mp3", true},    {"mp2-id3v24.mp3", "mp3", true},
        {"mp3-ape.mp3", "mp3", true},       {"mp3-lyrics3.mp3", "mp3", true},   {"mp3-musicmatch.mp3", "mp3", true},
        {"mp3-id3v24-footer.mp3", "mp3", true},
        {"sound.flac", "flac", true} ,      {"wavpack.wv", "wv", true},         {"vorbis.ogg", "ogg", true},
        {"opus.ogg", "ogg", true},          {"theora.ogv", "ogm", true},        {"speech.amr", "amr", true},
        {"speech-dtx.amr", "amr", true},    {"tune.mid", "mid", true},          {"module.xm", "xm", false},
        {"sound.au", "au", true},           {"piped.au", "au", false},          {"sound.aiff", "aif", true},
        {"sound.aifc", "aif", true},        {"seekable.caf", "caf", true},      {"piped.caf", "caf", false},
        {"audio.ape", "ape", false},        {"speech.gsm", "gsm", true},        {"loop.rx2", "rx2", true},
        {"ra3.ra", "ra", true},             {"ra4.ra", "ra", true},             {"module.it", "it", false},
        {"audio.shn", "shn", false},        {"dictation.dss", "dss", false},    {"dictation.ds2", "ds2", false},
        {"session.ses", "ses", false},      {"project.flp", "flp", true},       {"song.rns", "rns", false},
        {"session.ptf", "ptf", false},      {"score.sib", "sib", false},        {"project.logic", "logic", false},
        {"score.ptb", "ptb", false},        {"library.itu", "itu", true},
    };
    // Fixture bytes are loaded by name after the table is built, so each entry's name alone picks
    // its data.
    for (placed_file_t &p : placed)
        p.data = audio(p.name);
    // GSM is off by default.
    expect_pass_finds(placed, PASS_EVERY_FORMAT);
}

} // namespace
