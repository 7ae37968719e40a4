// Real files carved by the carving pass itself with the real format table: block-size
// detection, sector loop and header search over a disk without a file system.
#include "pass_placed.h"

#include <gtest/gtest.h>

using namespace fmttest;

namespace {

TEST(MediaPass, RealFilesThroughTheCarvingPass)
{
    std::vector<placed_file_t> placed = {
        {"jpeg-exif.jpg", "jpg", true},     {"sound.wav", "wav", true},          {"video-avi1.avi", "avi", true},
        {"jpeg-restart.jpg", "jpg", true},  {"tiff-be-nikon.tif", "nef", false}, {"jpeg-baseline.jpg", "jpg", true},
        {"jpeg-progressive.jpg", "jpg", true},          {"jpeg-interlace-plane.jpg", "jpg", true},
        {"jpeg-progressive-restart.jpg", "jpg", true}, {"jpeg-arithmetic-progressive.jpg", "jpg", true},
    };
    for (placed_file_t &p : placed)
        p.data = media(p.name);
    expect_pass_finds(placed);
}

// The same pass, then every found file exported as the export worker does: each ends
// where its format says. The motion-JPEG AVI is cut short by its own first frame (a
// JPEG header at a block start) but its announced length is confirmed by its final
// check; the TIFF is cut at its last byte out of the space that followed it.
TEST(MediaPass, ExportedFilesEndWhereTheirFormatSays)
{
    const struct {
        const char *file;
        const char *extension;
    } placed[] = {{"video-mjpeg.avi", "avi"}, {"sound.wav", "wav"}, {"export_finish/convert.tif", "tif"},
                  {"jpeg-exif.jpg", "jpg"}};
    std::vector<uint64_t> starts;
    std::vector<bytes_t> data;
    std::vector<placed_file_t> files;
    for (const auto &p : placed) {
        const std::string name = p.file;
        data.push_back(name.find('/') != std::string::npos ? fixture_file("src", name) : media(p.file));
        files.push_back({p.file, p.extension, true, data.back()});
    }
    passtest::PassSetup s(testsupport::mem_disk_new(image_of_placed(files, &starts)));
    const std::vector<const carved_file_t *> found = pass_with_every_format(s);
    const std::string root = testsupport::scratch_dir("media_pass_export");
    scan_params.output_folder = const_cast<char *>(root.c_str());
    for (size_t i = 0; i < std::size(placed); i++) {
        SCOPED_TRACE(placed[i].file);
        const carved_file_t *f = nullptr;
        for (const carved_file_t *c : found)
            if (c->location.start == starts[i])
                f = c;
        ASSERT_NE(nullptr, f);
        EXPECT_STREQ(placed[i].extension, f->extension);
        std::string path;
        ASSERT_EQ(0, write_carved_file(&scan_params, "out", f, nullptr, &path));
        EXPECT_EQ(data[i], testsupport::read_file(path));
    }
    // The AVI's first frame was listed as a picture of its own, ending the AVI's carve.
    ASSERT_FALSE(found.empty());
    EXPECT_LT(found[0]->size, data[0].size());
    scan_params.output_folder = nullptr;
}

} // namespace
