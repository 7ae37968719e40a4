#pragma once
// Real files carved by the carving pass itself (block-size detection, sector loop,
// header search) with the formats a user has by default, or with every format of the
// table but the user's signatures, over a disk image in memory without a file system
// whose files lie at 4096-byte block starts 63 sectors into it (the pass finds blocks
// of 4096 starting at 3584 mod 4096).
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
#include <vector>

namespace fmttest {

struct placed_file_t {
    std::string name; // names the file in failure traces
    std::string extension;
    bool ends_itself; // else it runs to the next file
    bytes_t data = {};
    bool gap_after = true; // a free block of zeros after the file's last block
    // Files found inside it on their own: what its last record holds, which no record
    // after it vouches for (offset in the file, kind).
    std::vector<std::pair<uint64_t, std::string>> inside = {};
};

// The files one after the other, each from a block start, then 64 KiB of zeros;
// *starts gets their offsets and, last, the disk's size.
inline bytes_t image_of_placed(const std::vector<placed_file_t> &placed, std::vector<uint64_t> *starts)
{
    bytes_t image(63 * 512, 0);
    for (const placed_file_t &p : placed) {
        starts->push_back(image.size());
        image.insert(image.end(), p.data.begin(), p.data.end());
        image.resize(image.size() + (4096 - (image.size() - 63 * 512) % 4096) % 4096 + (p.gap_after ? 4096 : 0), 0);
    }
    image.resize(image.size() + 65536, 0);
    starts->push_back(image.size()); // the last file with no end runs to the disk's end
    return image;
}

// The formats of a pass: those on by default (what a user scans with unless the
// format enable file says otherwise), or every one but the user's signatures (the rows
// off by default included).
enum pass_formats_t { PASS_DEFAULTS, PASS_EVERY_FORMAT };

// One pass with the formats given; the files found.
inline std::vector<const carved_file_t *> pass_with(passtest::PassSetup &s, pass_formats_t formats)
{
    for (unsigned i = 0; i < FORMAT_TABLE_SIZE; i++)
        if (format_table[i] != &format_custom &&
            (formats == PASS_EVERY_FORMAT || format_table[i]->enabled_by_default != 0))
            s.add_descriptor(format_table[i]);
    s.enable_list();
    EXPECT_EQ(0, run_single_pass(&scan_params, &scan_options));
    EXPECT_EQ(4096u, scan_params.blocksize);
    std::vector<const carved_file_t *> found;
    list_for_each(pos, &found_file_list) found.push_back(list_entry(pos, carved_file_t, link));
    return found;
}

inline std::vector<const carved_file_t *> pass_with_every_format(passtest::PassSetup &s)
{
    return pass_with(s, PASS_EVERY_FORMAT);
}

// The export of a found file is exactly data.
inline void expect_exported(const carved_file_t *f, passtest::PassSetup &s, const bytes_t &data)
{
    ASSERT_EQ(data.size(), found_file_length(f, s.disk, &s.part));
    uint64_t got = 0;
    uint8_t *bytes = load_file_data(f, s.disk, &got);
    ASSERT_NE(nullptr, bytes);
    EXPECT_EQ(data, bytes_t(bytes, bytes + got));
    free(bytes);
}

// Lays the files out, runs the pass with the formats given and checks each found file:
// at its start with its extension, and exported with its own bytes, or up to the next
// file's start (the disk's end) when its format gives no end; then the files found
// inside it.
inline void expect_pass_finds(const std::vector<placed_file_t> &placed, pass_formats_t formats = PASS_DEFAULTS)
{
    std::vector<uint64_t> starts;
    passtest::PassSetup s(testsupport::mem_disk_new(image_of_placed(placed, &starts)));
    const std::vector<const carved_file_t *> found = pass_with(s, formats);
    size_t expected = placed.size();
    for (const placed_file_t &p : placed)
        expected += p.inside.size();
    ASSERT_EQ(expected, found.size());
    size_t k = 0;
    for (size_t i = 0; i < placed.size(); i++) {
        SCOPED_TRACE(placed[i].name);
        const carved_file_t *f = found[k++];
        EXPECT_EQ(starts[i], f->location.start);
        EXPECT_EQ(placed[i].extension, f->extension);
        if (placed[i].ends_itself)
            expect_exported(f, s, placed[i].data);
        else
            EXPECT_EQ(starts[i + 1] - starts[i], found_file_length(f, s.disk, &s.part));
        for (const auto &[at, kind] : placed[i].inside) {
            const carved_file_t *g = found[k++];
            EXPECT_EQ(starts[i] + at, g->location.start);
            EXPECT_EQ(kind, g->extension);
        }
    }
}

} // namespace fmttest
