// The whole road over FAT volumes whose free space alternates with live files, real
// pictures, documents and sounds copied into the holes and deleted (make/69-around-live-
// files.sh): the carving pass follows each deleted file through the free clusters, and
// the export and the preview read it from the runs the carve took. Every file found at
// its first byte with its right size comes out byte for byte, the preview reads what
// the export wrote, and no exported found file holds a byte of a live cluster.
#include "app_test_util.h"

#include "app/export_worker.h"
#include "app/preview_read.h"
#include "file_recovery/carve/found_runs.h"

#include "support/fixtures.h"
#include "support/log_capture.h"
#include "support/mem_disk.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

namespace {

using namespace apptest;

struct deleted_t {
    std::string name; // on the volume
    uint64_t size;
    std::string sha256;
    std::string source;
    uint32_t runs;
    uint64_t first; // its first byte on the volume
};

struct around_live_t {
    uint64_t cluster_size = 0;
    std::vector<std::pair<uint64_t, uint64_t>> live; // inclusive byte runs of live files
    std::vector<deleted_t> deleted;
};

around_live_t read_manifest(const std::string &image)
{
    around_live_t m;
    std::ifstream in(testsupport::fixture_path("images/" + image + ".manifest"));
    std::string line;
    while (std::getline(in, line)) {
        const std::vector<std::string> f = testsupport::tab_fields(line);
        if (f.size() == 2 && f[0] == "cluster_size")
            m.cluster_size = std::stoull(f[1]);
        else if (f.size() == 4 && f[0] == "live")
            m.live.emplace_back(std::stoull(f[2]), std::stoull(f[3]));
        else if (f.size() == 7 && f[0] == "deleted")
            m.deleted.push_back({f[1], std::stoull(f[2]), f[3], f[4], uint32_t(std::stoul(f[5])), std::stoull(f[6])});
    }
    EXPECT_NE(0u, m.cluster_size) << image;
    return m;
}

// Where the export put each found file: "<found name> exported as <path>" in the log.
std::map<std::string, std::string> exported_paths(const std::string &log)
{
    std::map<std::string, std::string> paths;
    std::stringstream ss(log);
    std::string line;
    const std::string as = " exported as ";
    while (std::getline(ss, line)) {
        const size_t at = line.find(as);
        if (at == std::string::npos)
            continue;
        // The export root's separator as the program spells it.
        std::string path = line.substr(at + as.size());
        std::replace(path.begin(), path.end(), '\\', '/');
        paths[line.substr(0, at)] = path;
    }
    return paths;
}

// The bytes [0, n) of a found file that its runs put in a live file's clusters.
uint64_t live_bytes_in(const carved_file_t *f, uint64_t n, const around_live_t &m)
{
    uint64_t live = 0;
    for (uint64_t at = 0; at < n;) {
        uint64_t span = 0;
        const uint64_t place = found_file_place(f, at, &span);
        const uint64_t end = place + std::min(span, n - at); // exclusive
        for (const auto &[first, last] : m.live)
            if (first < end && place <= last)
                live += std::min(end, last + 1) - std::max(place, first);
        at += std::min(span, n - at);
    }
    return live;
}

struct AroundLiveCase {
    const char *image;
    size_t multi_run_whole; // found whole in more than one run, at least
};

class AroundLive : public RoadTest, public ::testing::WithParamInterface<AroundLiveCase> {};

TEST_P(AroundLive, FoundFilesComeOutOfTheRunsTheirCarveTook)
{
    const AroundLiveCase c = GetParam();
    const around_live_t m = read_manifest(c.image);
    ASSERT_FALSE(m.deleted.empty());
    const std::string image = testsupport::fixture_image_file(c.image);
    const std::string dest = testsupport::scratch_dir(std::string("around_live_") + c.image);
    RoadRun run;
    testsupport::LogCapture log;
    ASSERT_NO_FATAL_FAILURE(run_road(std::string("J=") + image, 'J', 1, dest, &run));
    expect_all_exported(run, dest);
    const std::map<std::string, std::string> paths = exported_paths(log.text());

    std::map<uint64_t, const deleted_t *> by_first;
    for (const deleted_t &d : m.deleted)
        by_first[d.first] = &d;
    std::set<std::string> whole;
    size_t multi_run = 0;
    const std::vector<uint8_t> marker = {'l', 'i', 'v', 'e', ' ', 'f', 'i', 'l', 'e', ' '};
    for (const auto &[key, files] : g_selFoundFileMap) {
        for (const carved_file_t *f : files) {
            SCOPED_TRACE(f->name);
            auto path = paths.find(f->name);
            ASSERT_NE(paths.end(), path);
            const std::vector<uint8_t> got = testsupport::read_file(path->second);
            ASSERT_FALSE(got.empty());
            // Nothing of a live file: not by where the runs lie, nor by its text.
            EXPECT_EQ(0u, live_bytes_in(f, got.size(), m));
            EXPECT_EQ(-1, find_bytes(got, marker));
            // The preview reads what the export wrote (the export may be cut after it by
            // its format's final check).
            uint64_t length = 0;
            uint8_t *data = ReadFoundFileToBuffer(f, &length);
            ASSERT_NE(nullptr, data);
            const std::vector<uint8_t> preview(data, data + length);
            free(data);
            ASSERT_LE(got.size(), preview.size());
            EXPECT_TRUE(std::equal(got.begin(), got.end(), preview.begin()));
            auto d = by_first.find(f->location.start);
            const uint64_t shown = f->expected_size != 0 ? f->expected_size : f->size;
            if (d == by_first.end() || shown != d->second->size)
                continue;
            // Found at its first byte with its right size: the file itself.
            EXPECT_EQ(d->second->sha256, testsupport::sha256_bytes(got.data(), got.size())) << d->second->source;
            EXPECT_EQ(got, preview) << d->second->source;
            whole.insert(d->second->source);
            multi_run += f->later_runs != 0;
        }
    }
    // Every file copied in was found so.
    std::set<std::string> all;
    for (const deleted_t &d : m.deleted)
        all.insert(d.source);
    EXPECT_EQ(all, whole);
    EXPECT_GE(multi_run, c.multi_run_whole);
    unmap_volumes();
}

INSTANTIATE_TEST_SUITE_P(Volumes, AroundLive,
                         ::testing::Values(AroundLiveCase{"around-live-small", 1},
                                           AroundLiveCase{"around-live-fat16", 10},
                                           AroundLiveCase{"around-live-fat32", 14}),
                         [](const ::testing::TestParamInfo<AroundLiveCase> &i) {
                             std::string name = i.param.image;
                             return name.substr(name.rfind('-') + 1);
                         });

// The case as first met: a JPEG of 8 clusters of 4 KiB in clusters 3-4 and 6-11, a live
// text in cluster 5 between. It is found at cluster 3 whole (32 KiB carved, its own
// size expected) in two runs, and exported as itself.
TEST_F(RoadTest, AJpegAroundALiveTextIsExportedAsItself)
{
    const around_live_t m = read_manifest("around-live-small");
    ASSERT_EQ(1u, m.deleted.size());
    const deleted_t &jpeg = m.deleted[0];
    const std::string image = testsupport::fixture_image_file("around-live-small");
    const std::string dest = testsupport::scratch_dir("around_live_jpeg");
    RoadRun run;
    testsupport::LogCapture log;
    ASSERT_NO_FATAL_FAILURE(run_road(std::string("J=") + image, 'J', 1, dest, &run));
    const std::map<std::string, std::string> paths = exported_paths(log.text());
    const carved_file_t *found = nullptr;
    for (const auto &[key, files] : g_selFoundFileMap)
        for (const carved_file_t *f : files)
            if (f->location.start == jpeg.first)
                found = f;
    ASSERT_NE(nullptr, found);
    EXPECT_EQ(8u * 4096, found->size);
    EXPECT_EQ(jpeg.size, found->expected_size);
    ASSERT_EQ(1u, found->later_runs);
    // Its second run starts at its byte 8192, in cluster 6: past the live cluster 5.
    uint64_t span = 0;
    EXPECT_EQ(jpeg.first, found_file_place(found, 0, &span));
    EXPECT_EQ(8192u, span);
    EXPECT_EQ(jpeg.first + 3 * 4096, found_file_place(found, 8192, &span));
    const std::vector<uint8_t> got = testsupport::read_file(paths.at(found->name));
    EXPECT_EQ(jpeg.sha256, testsupport::sha256_bytes(got.data(), got.size()));
    unmap_volumes();
}

} // namespace
