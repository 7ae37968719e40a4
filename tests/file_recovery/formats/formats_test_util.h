#pragma once
// Helpers of the format-module tests: records, header-check buffers of the size the
// pass gives, a block-check feeder, hand-built byte strings, the carving fixtures, a
// file carved out of filler in each layout and a fixed time zone.
#include "file_recovery/carve/carved_file.h"
#include "file_recovery/carve/file_writer.h"
#include "file_recovery/carve/scan_params.h"
#include "file_recovery/formats/format_table.h"
#include "support/carve_compare.h"
#include "support/fixtures.h"
#include "support/format_harness.h"
#include "support/header_outcome.h"
#include "support/mem_disk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace fmttest {

using bytes_t = std::vector<uint8_t>;

// The test support's names the format tests use throughout.
using testsupport::carve_expect_t;
using testsupport::carve_in_each_layout;
using testsupport::carve_in_filler;
using testsupport::carve_result_t;
using testsupport::carved_t;
using testsupport::expect_carved_exactly;
using testsupport::expect_runs_to_next_file;
using testsupport::filler_layout_t;
using testsupport::header_buffer;
using testsupport::Record;

inline int check(header_check_t hc, const bytes_t &head, const carved_file_t *in_progress, carved_file_t *new_file,
                 size_t size = 65536)
{
    const bytes_t b = header_buffer(head, size);
    return hc(b.data(), static_cast<uint32_t>(b.size()), 0, in_progress, new_file);
}

// Feeds data block by block through the record's block check as the carving pass
// does (previous block and new block in one window of exactly 2 x blocksize bytes,
// size counted after each call) until it returns something other than continue or
// the data (plus extra zero blocks) runs out. Returns the last result.
inline int feed(const bytes_t &data, carved_file_t *f, uint32_t blocksize, uint32_t extra_blocks = 2)
{
    const uint64_t blocks = (data.size() + blocksize - 1) / blocksize + extra_blocks;
    int r = DC_CONTINUE;
    for (uint64_t k = f->size / blocksize; k < blocks; k++) {
        bytes_t window(2 * blocksize, 0);
        for (uint64_t j = 0; j < 2 * blocksize; j++) {
            const uint64_t at = k * blocksize + j;
            if (at >= blocksize && at - blocksize < data.size())
                window[j] = data[at - blocksize];
        }
        r = f->block_check != nullptr ? f->block_check(window.data(), 2 * blocksize, f) : DC_CONTINUE;
        f->size += blocksize;
        if (r != DC_CONTINUE)
            break;
    }
    return r;
}

inline void put(bytes_t &b, size_t at, std::initializer_list<uint8_t> v)
{
    if (b.size() < at + v.size())
        b.resize(at + v.size());
    std::copy(v.begin(), v.end(), b.begin() + static_cast<long>(at));
}
inline void put(bytes_t &b, size_t at, const std::string &s)
{
    if (b.size() < at + s.size())
        b.resize(at + s.size());
    memcpy(b.data() + at, s.data(), s.size());
}
inline void put(bytes_t &b, size_t at, const bytes_t &v)
{
    if (b.size() < at + v.size())
        b.resize(at + v.size());
    std::copy(v.begin(), v.end(), b.begin() + static_cast<long>(at));
}
// b with v put at at.
inline bytes_t with(bytes_t b, size_t at, std::initializer_list<uint8_t> v)
{
    put(b, at, v);
    return b;
}
inline void put_le16(bytes_t &b, size_t at, uint16_t v) { put(b, at, {uint8_t(v), uint8_t(v >> 8)}); }
inline void put_le32(bytes_t &b, size_t at, uint32_t v)
{
    put(b, at, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}
inline void put_be16(bytes_t &b, size_t at, uint16_t v) { put(b, at, {uint8_t(v >> 8), uint8_t(v)}); }
inline void put_be32(bytes_t &b, size_t at, uint32_t v)
{
    put(b, at, {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

// The n bytes at at, read big-endian.
inline uint64_t be_at(const bytes_t &b, size_t at, unsigned n)
{
    uint64_t v = 0;
    for (unsigned i = 0; i < n; i++)
        v = v << 8 | b.at(at + i);
    return v;
}

// Offset of the first occurrence of what at or after from, SIZE_MAX when none.
inline size_t find(const bytes_t &b, const bytes_t &what, size_t from = 0)
{
    for (size_t i = from; i + what.size() <= b.size(); i++)
        if (std::equal(what.begin(), what.end(), b.begin() + static_cast<long>(i)))
            return i;
    return SIZE_MAX;
}

// A carving fixture, tests/fixtures/<folder>/<name>: read whole, unpacked when the
// name ends in ".gz".
inline bytes_t fixture_file(const std::string &folder, const std::string &name)
{
    const std::string path = testsupport::fixture_path(folder + "/" + name);
    const bool packed = name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0;
    bytes_t b = packed ? testsupport::read_gzip_file(path) : testsupport::read_file(path);
    EXPECT_FALSE(b.empty()) << path;
    return b;
}

inline bytes_t media(const std::string &name)
{
    return fixture_file("media", name);
}

// A document fixture (tests/fixtures/documents/<name>.gz), unpacked.
inline bytes_t document(const std::string &name)
{
    return fixture_file("documents", name + ".gz");
}

// An archive or disk-image fixture (tests/fixtures/archives/<name>.gz), unpacked.
inline bytes_t archive(const std::string &name)
{
    return fixture_file("archives", name + ".gz");
}

inline bytes_t audio(const std::string &name)
{
    return fixture_file("audio", name);
}

// A video fixture (tests/fixtures/video/<name>.gz), unpacked.
inline bytes_t video(const std::string &name)
{
    return fixture_file("video", name + ".gz");
}

// The default enable list with one more format switched on.
inline std::vector<format_enable_t> defaults_and(const format_desc_t *also_on)
{
    std::vector<format_enable_t> list(format_enable_list, format_enable_list + FORMAT_TABLE_SIZE + 1);
    format_enable_reset_defaults(list.data());
    for (format_enable_t &e : list)
        if (e.descriptor == also_on)
            e.enabled = 1;
    return list;
}

using testsupport::exported_file;

// Carves data put in random filler at 512 and 4096 and expects a file there whose end
// the pass never saw: open when the data ended, no expected size, exported whole blocks.
inline void expect_carved_without_end(const std::string &what, const bytes_t &data)
{
    for (uint32_t bs : {512u, 4096u}) {
        SCOPED_TRACE(what + " @" + std::to_string(bs));
        const testsupport::carve_result_t r = testsupport::carve_in_filler(data, bs);
        ASSERT_TRUE(r.accepted);
        EXPECT_TRUE(r.file.open);
        EXPECT_EQ(0u, r.file.expected_size);
        EXPECT_EQ(r.file.size, r.file.length);
    }
}

// Files one after the other in filler: two filler blocks, each file from the block
// start after the one before it (the rest of each one's last block is filler), two
// filler blocks; carved at the block size with the enable list (every format at its
// default when null). Filler is pseudo-random (fixed seed) or zeros.
struct in_a_row_t {
    bytes_t image;
    std::vector<uint64_t> starts;
    std::vector<testsupport::carved_t> all;
    // The file found at the start of the k-th one, null when none starts there.
    const testsupport::carved_t *at(size_t k) const
    {
        for (const testsupport::carved_t &c : all)
            if (c.start == starts[k])
                return &c;
        return nullptr;
    }
};
inline in_a_row_t carve_in_a_row_in_filler(const std::vector<bytes_t> &files, uint32_t bs, bool random,
                                          const format_enable_t *enable = nullptr)
{
    std::mt19937 noise(12345);
    in_a_row_t r;
    auto fill_to = [&](uint64_t size) {
        while (r.image.size() < size)
            r.image.push_back(random ? static_cast<uint8_t>(noise()) : 0);
    };
    auto block_end = [&]() { return (r.image.size() + bs - 1) / bs * bs; };
    fill_to(2ull * bs);
    for (const bytes_t &f : files) {
        r.starts.push_back(r.image.size());
        r.image.insert(r.image.end(), f.begin(), f.end());
        fill_to(block_end());
    }
    fill_to(r.image.size() + 2ull * bs);
    r.all = testsupport::carve_image(r.image, bs, enable);
    return r;
}

// The names in a fresh scratch folder (one for each test, as tests run side by side)
// after a written copy of data, named name, went through a rename step.
inline std::set<std::string> renamed(const bytes_t &data, const std::string &name, rename_t rename)
{
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string dir = testsupport::scratch_dir(std::string("rename_") + test->test_suite_name() + "_" + test->name());
    const std::string path = dir + "/" + name;
    testsupport::write_file(path, data.data(), data.size());
    rename(path.c_str());
    std::set<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

// Local time is UTC while it lives.
struct UtcZone {
    std::string old;
    bool had;
    UtcZone() : had(getenv("TZ") != nullptr)
    {
        if (had)
            old = getenv("TZ");
        setenv("TZ", "UTC", 1);
        tzset();
    }
    ~UtcZone()
    {
        if (had)
            setenv("TZ", old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
};

// Seconds since 1970 of a UTC date.
inline uint64_t utc(int y, int mo, int d, int h, int mi, int s)
{
    struct tm tm = {};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return static_cast<uint64_t>(timegm(&tm));
}

// The TIFF fixtures, the kind each one's header gives and its date (UTC).
struct tiff_media_t {
    const char *file;
    const char *extension;
    uint64_t time;
};
inline std::vector<tiff_media_t> tiff_media()
{
    return {
        {"tiff-le.tif", "tif", utc(2021, 6, 15, 10, 20, 30)},
        {"tiff-be.tif", "tif", utc(2019, 1, 1, 0, 0, 0)}, // only the file's date (tag 306)
        {"tiff-be-nikon.tif", "nef", 0},
        {"tiff-be-pentax.tif", "pef", 0},
        {"tiff-be-kodak.tif", "dcr", 0},
        {"tiff-le-sony.tif", "sr2", 0},
        {"tiff-le-sony-model.tif", "arw", 0},
        {"tiff-le-sony-mixed-case.tif", "tif", 0},
        {"tiff-le-dng.tif", "dng", 0},
    };
}

// Appends an OpenDML extension chunk ("RIFF" "AVIX" holding a "movi" list) of the
// given length to an AVI.
inline void append_avix(bytes_t &avi, uint32_t length)
{
    const size_t at = avi.size();
    put(avi, at, "RIFF");
    put_le32(avi, at + 4, length);
    put(avi, at + 8, "AVIXLIST");
    put_le32(avi, at + 16, length - 12);
    put(avi, at + 20, "movi");
    avi.resize(at + 8 + length, 0x44);
}

// A written file for final checks: data in an unnamed temporary file, size set to
// what was written.
struct Written {
    FILE *f;
    Written(carved_file_t *file, const bytes_t &data) : f(tmpfile())
    {
        fwrite(data.data(), 1, data.size(), f);
        fflush(f);
        file->handle = f;
        file->size = data.size();
    }
    ~Written() { fclose(f); }
    Written(const Written &) = delete;
    Written &operator=(const Written &) = delete;
};

// The final check on a written copy of data, with the record's fields a header check
// would have set; returns the size it leaves.
inline uint64_t written_final_size(final_check_t fc, const bytes_t &data, uint64_t expected, uint64_t min_size = 0,
                                   const char *extension = nullptr)
{
    Record rec;
    Written w(rec.f, data);
    rec->expected_size = expected;
    rec->min_size = min_size;
    rec->extension = extension;
    fc(rec.f);
    return rec->size;
}

} // namespace fmttest
