// Real video files carved by the carving pass itself with the real format table:
// block-size detection, sector loop and header search over a disk without a file
// system, each file at a 4096-byte block start.
#include "pass_placed.h"

#include <gtest/gtest.h>

using namespace fmttest;

namespace {

TEST(VideoPass, RealFilesThroughTheCarvingPass)
{
    std::vector<placed_file_t> placed = {
        {"mpeg1.mpg", "mpg", true},       {"mpeg2.vob", "mpg", true},        {"stream.m2ts", "m2ts", true},
        {"camcorder.ts", "m2t", true},    {"movie.mp4", "mp4", true},        {"movie.mov", "mov", true},
        {"movie.3gp", "3gp", true},       {"movie.3g2", "3g2", true},        {"audio.m4a", "m4a", true},
        {"fragmented.mp4", "mp4", true},  {"movie.mkv", "mkv", true},        {"movie.webm", "webm", true},
        {"pal.dv", "dv", true},           {"ntsc.dv", "dv", true},           {"movie.flv", "flv", true},
        {"movie.wmv", "wmv", true},       {"audio.wma", "wma", true},        {"movie.swf", "swf", true},
        {"movie.wtv", "wtv", true},       {"manager.ifo", "ifo", true},      {"titleset.ifo", "ifo", true},
        {"picture.jp2", "jp2", true},
        // No end of their own: each runs to the next file.
        {"live.webm", "webm", false},     {"unended.mp4", "mp4", false},     {"movie.rm", "rm", false},
        {"movie.mxf", "mxf", false},
    };
    for (placed_file_t &p : placed)
        p.data = video(p.name);
    expect_pass_finds(placed);
}

} // namespace
