// A stop during the copy of one file: the cluster copy hears it before its next cluster,
// and the FAT and exFAT copies then remove what they wrote of the file, under any name.
#include "listing_support.h"

#include "file_recovery/disk/disk_cache.h"
#include "file_recovery/fs/cluster_chain.h"
#include "support/fixtures.h"
#include "support/mem_disk.h"
#include "support/read_watch.h"
#include "support/stop_export_manifest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

namespace {

// ---- The cluster copy over a chain of its own -------------------------------------

const uint32_t CS = 512;
const uint32_t COUNT = 64; // clusters 2 .. 65

uint64_t chain_offset(const cluster_source_t *, uint32_t cluster)
{
    return static_cast<uint64_t>(cluster - 2) * CS;
}

// Clusters 2 .. 9 are a file's chain; the rest are free.
uint32_t chain_next(const cluster_source_t *, uint32_t cluster, bool *)
{
    return cluster < 9 ? cluster + 1 : cluster == 9 ? 0xFFFF : 0;
}

bool chain_end(const cluster_source_t *, uint32_t value)
{
    return value == 0xFFFF;
}

struct stop_sink_t {
    std::atomic<int32_t> keep_going{1};
    uint32_t clusters = 0;
    uint32_t stop_after = 0; // clusters taken before the flag drops
};

int stop_sink(void *sink, const uint8_t *, uint32_t, uint64_t)
{
    auto *s = static_cast<stop_sink_t *>(sink);
    if (++s->clusters == s->stop_after)
        s->keep_going.store(0);
    return 0;
}

// Along the chain, over free clusters and over the next cluster numbers: once the flag
// drops, no further cluster is read, and the copy says it was stopped.
TEST(CopyStop, TheClusterCopyReadsNoClusterAfterTheStop)
{
    disk_dev_t *disk = testsupport::mem_disk_new(std::vector<uint8_t>(CS * COUNT, 0x5A));
    const cluster_source_t src = {disk, nullptr, CS, COUNT, chain_offset, chain_next, chain_end, nullptr};
    struct {
        const char *road;
        uint32_t first;
        bool contiguous;
    } roads[] = {{"chain", 2, false}, {"free clusters", 20, false}, {"contiguous", 30, true}};
    for (const auto &r : roads)
        for (uint32_t stop_after : {0u, 1u, 3u}) {
            SCOPED_TRACE(std::string(r.road) + ", stopped after " + std::to_string(stop_after));
            stop_sink_t sink;
            sink.stop_after = stop_after;
            sink.keep_going.store(stop_after == 0 ? 0 : 1);
            const uint64_t reads = testsupport::mem_disk_read_count(disk);
            EXPECT_EQ(DIR_COPY_STOPPED, cluster_copy(&src, r.first, 8 * CS, r.contiguous, "test", stop_sink, &sink,
                                                     &sink.keep_going));
            EXPECT_EQ(stop_after, sink.clusters);
            EXPECT_EQ(stop_after, testsupport::mem_disk_read_count(disk) - reads);
        }
    // Never stopped: the whole file.
    stop_sink_t sink;
    EXPECT_EQ(DIR_COPY_OK, cluster_copy(&src, 2, 8 * CS, false, "test", stop_sink, &sink, &sink.keep_going));
    EXPECT_EQ(8u, sink.clusters);
    disk->clean(disk);
}

// With the read-ahead the export and the preview set, the copy walks the table a run
// ahead of its reads: a stop heard during that walk ends the copy before its next table
// step, and no cluster is read.
std::atomic<int32_t> walk_keep_going{1};
uint32_t walk_steps = 0, walk_stop_at = 0;

uint32_t counted_next(const cluster_source_t *src, uint32_t cluster, bool *unread)
{
    if (++walk_steps == walk_stop_at)
        walk_keep_going.store(0);
    return chain_next(src, cluster, unread);
}

TEST(CopyStop, AStopDuringTheTableWalkEndsTheCopyBeforeItsNextStep)
{
    disk_dev_t *disk = testsupport::mem_disk_new(std::vector<uint8_t>(CS * COUNT, 0x5A));
    const cluster_source_t src = {disk, nullptr, CS, COUNT, chain_offset, counted_next, chain_end, nullptr};
    const uint32_t read_ahead = cache_read_ahead_set(CACHE_READAHEAD_128K);
    for (uint32_t stop_at : {1u, 3u}) {
        SCOPED_TRACE(stop_at);
        walk_keep_going.store(1);
        walk_steps = 0;
        walk_stop_at = stop_at;
        stop_sink_t sink;
        const uint64_t reads = testsupport::mem_disk_read_count(disk);
        EXPECT_EQ(DIR_COPY_STOPPED, cluster_copy(&src, 2, 8 * CS, false, "test", stop_sink, &sink, &walk_keep_going));
        EXPECT_EQ(stop_at, walk_steps);
        EXPECT_EQ(0u, sink.clusters);
        EXPECT_EQ(reads, testsupport::mem_disk_read_count(disk));
    }
    cache_read_ahead_set(read_ahead);
    disk->clean(disk);
}

// ---- The FAT and exFAT copies on volumes the real tools made ------------------------

TEST(CopyStop, AStoppedFileCopyLeavesNothingUnderAnyName)
{
    struct {
        const char *image;
        uint32_t upart_type;
        const char *path;
        uint64_t size;
    } cases[] = {
        {"fat16", 10, "/Documents/report.txt", 10000},
        {"exfat", 4, "/Documents/report.txt", 10000},
        {"stop-export-fat32", 11, "/Videos/holiday.bin", 8u << 20},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.image);
        auto w = listing::walk_fixture(c.image, c.upart_type, 3);
        ASSERT_EQ(0, w->open_result);
        const file_entry_t *e = w->find(c.path);
        ASSERT_NE(nullptr, e);
        ASSERT_EQ(c.size, e->size);
        // Where the file lies: one run on these fresh volumes.
        uint64_t at = testsupport::read_stop_export_manifest().back().at;
        if (strcmp(c.image, "stop-export-fat32") != 0) {
            const std::vector<uint8_t> image = listing::read_image(c.image);
            const std::vector<uint8_t> bytes = testsupport::read_file(testsupport::fixture_path("src/tree/Documents/report.txt"));
            at = static_cast<uint64_t>(std::search(image.begin(), image.end(), bytes.begin(), bytes.end()) - image.begin());
            ASSERT_LT(at, image.size());
        }
        // The flag drops during the first read of the file.
        std::atomic<int32_t> keep_going{1};
        testsupport::read_watch_t watch(w->disk, at, at + c.size, &keep_going);
        const std::string out = testsupport::scratch_dir(std::string("copy_stop_") + c.image);
        w->ctx.output_folder = const_cast<char *>(out.c_str());
        w->ctx.keep_going = &keep_going;
        EXPECT_EQ(DIR_COPY_STOPPED, w->ctx.copy_file(w->disk, &w->partition, &w->ctx, e));
        w->ctx.keep_going = nullptr;
        w->ctx.output_folder = nullptr;
        EXPECT_EQ(1u, watch.reads);
        EXPECT_EQ(0u, watch.after_stop);
        EXPECT_TRUE(std::filesystem::is_empty(out));
    }
}

} // namespace
