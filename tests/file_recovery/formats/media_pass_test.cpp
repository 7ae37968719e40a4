// Real files carved by the carving pass itself with the real format table: block-size
// detection, sector loop and header search over a disk without a file system.
#include "file_recovery/carve/carving_pass.h"
#include "file_recovery/carve/file_writer.h"
#include "file_recovery/carve/pass_test_util.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_table.h"
#include "formats_test_util.h"
#include "support/mem_disk.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace fmttest;

namespace {

TEST(MediaPass, RealFilesThroughTheCarvingPass)
{
    // Each file at a 4096-byte boundary after the one before, 63 sectors into the disk
    // (the pass finds blocks of 4096 starting at 3584 mod 4096).
    struct Placed {
        const char *file;
        const char *extension;
        bool ends_itself; // else it runs to the next file
    } placed[] = {
        {"jpeg-exif.jpg", "jpg", true},   {"sound.wav", "wav", true},         {"video-avi1.avi", "avi", true},
        {"jpeg-restart.jpg", "jpg", true}, {"tiff-be-nikon.tif", "nef", false}, {"jpeg-baseline.jpg", "jpg", true},
    };
    std::vector<uint64_t> starts;
    std::vector<bytes_t> data;
    bytes_t image(63 * 512, 0);
    for (const Placed &p : placed) {
        data.push_back(media(p.file));
        starts.push_back(image.size());
        image.insert(image.end(), data.back().begin(), data.back().end());
        image.resize(image.size() + (4096 - (image.size() - 63 * 512) % 4096) % 4096 + 4096, 0);
    }
    image.resize(image.size() + 65536, 0);

    passtest::PassSetup s(testsupport::mem_disk_new(image));
    for (unsigned i = 0; i < FORMAT_TABLE_SIZE; i++)
        if (format_table[i] != &format_custom)
            s.add_descriptor(format_table[i]);
    s.enable_list();
    ASSERT_EQ(0, run_single_pass(&scan_params, &scan_options));
    EXPECT_EQ(4096u, scan_params.blocksize);

    std::vector<const carved_file_t *> found;
    list_for_each(pos, &found_file_list) found.push_back(list_entry(pos, carved_file_t, link));
    ASSERT_EQ(std::size(placed), found.size());
    for (size_t i = 0; i < found.size(); i++) {
        SCOPED_TRACE(placed[i].file);
        const carved_file_t *f = found[i];
        EXPECT_EQ(starts[i], f->location.start);
        EXPECT_STREQ(placed[i].extension, f->extension);
        const uint64_t length = found_file_length(f, s.disk, &s.part);
        if (!placed[i].ends_itself) {
            EXPECT_EQ(starts[i + 1] - starts[i], length);
            continue;
        }
        ASSERT_EQ(data[i].size(), length);
        uint64_t got = 0;
        uint8_t *bytes = load_file_data(f, s.disk, &got);
        ASSERT_NE(nullptr, bytes);
        EXPECT_EQ(data[i], bytes_t(bytes, bytes + got));
        free(bytes);
    }
}

} // namespace
