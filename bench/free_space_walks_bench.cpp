// What the walks' look-ahead costs in free space: the carving pass as the program runs
// it on a FAT volume (the free clusters are the search space, the cluster the block),
// over cut walked files, one in each free cluster that holds one: tars whose member
// claims 1 GiB (the next record lies past the end of the space) and FLACs whose padding
// block claims 16 MiB (the next record lies far on, or past the end), one after the other.
// - range(0) 0: free and used clusters alternate (the volume's files took every other
//   cluster): one free range for each header.
// - range(0) 1: the same headers in one free range (the volume's files take the
//   clusters before it).
// The volumes (FAT16, 4 KiB clusters) are made once by make_free_space_walks_image.sh
// next to this file (mkfs.fat and mtools, from `scripts/install-deps.sh --fixtures`) in
// RECOVERY_BENCH_DIR (default: the working directory), then the headers are written into
// their free clusters; RECOVERY_BENCH_WALKS headers (default 16,000; 32,000 at most).
// The images are read through the page cache.
//
// Counters: seconds (the pass), walks (headers written), ranges (the free ranges of the
// volume), files (the files found), reads and MiB_read (the pass's disk reads and their
// bytes: a range of one cluster is read with the 64 KiB a header check may look at, so
// the alternate volume reads far more than the one range). Run the same program built
// before and after a change to the look-ahead to compare.
#include "file_recovery/carve/free_space.h"
#include "file_recovery/carve/scan_params.h"
#include "file_recovery/carve/search_space.h"
#include "file_recovery/partition/fs_types.h"

#include "bench_image.h"
#include "bench_sector_loop.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const uint32_t cluster = 4096;

uint64_t walks()
{
    const char *w = getenv("RECOVERY_BENCH_WALKS");
    const uint64_t n = w != nullptr ? strtoull(w, nullptr, 10) : 0;
    return n != 0 && n <= 32000 ? n : 16000;
}

std::string fixture(const char *name)
{
    return std::string(RECOVERY_BENCH_SOURCE_DIR) + "/../tests/fixtures/" + name;
}

// The two cut walked files, a cluster each: the real tar whose member claims 1 GiB, and
// the real FLAC's stream info followed by a padding block of 16 MiB - 1 bytes.
std::vector<std::vector<uint8_t>> headers()
{
    std::vector<uint8_t> tar = benchimage::read_fixture(fixture("fragments/cut-1g.tar.gz"));
    std::vector<uint8_t> flac = benchimage::read_fixture(fixture("audio/sound.flac"));
    if (tar.size() < cluster || flac.size() < 42) {
        fprintf(stderr, "free_space_walks: fixtures missing\n");
        exit(1);
    }
    tar.resize(cluster);
    flac.resize(42);
    flac[4] &= 0x7F; // the stream info is not the last block
    const uint8_t padding[] = {0x01, 0xFF, 0xFF, 0xFF};
    flac.insert(flac.end(), padding, padding + 4);
    flac.resize(cluster, 0);
    return {tar, flac};
}

// The volume's search space as the pass sees it: its free ranges.
std::vector<std::pair<uint64_t, uint64_t>> free_ranges(disk_dev_t *disk, part_rec_t *part)
{
    run_control_reset(&scan_params);
    search_space_init(&list_search_space, disk, part);
    free_space_reduce(disk, part);
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    list_for_each(pos, &list_search_space) {
        const alloc_data_t *r = list_entry(pos, alloc_data_t, link);
        ranges.emplace_back(r->start, r->end);
    }
    search_space_free(&list_search_space);
    return ranges;
}

part_rec_t fat_partition(uint64_t size)
{
    part_rec_t part{};
    part.upart_type = UP_FAT16;
    part.part_size = size;
    return part;
}

// The headers, alternately, into the free clusters that are a range alone (alternate)
// or into the clusters of the first free range (one range); what the ranges are.
void write_headers(const std::string &path, uint64_t size, bool one_range)
{
    disk_dev_t disk{};
    benchimage::open_image_disk(path, size, &disk);
    part_rec_t part = fat_partition(size);
    const std::vector<std::pair<uint64_t, uint64_t>> ranges = free_ranges(&disk, &part);
    close(static_cast<int>(reinterpret_cast<intptr_t>(disk.data)));
    const std::vector<std::vector<uint8_t>> head = headers();
    std::vector<uint64_t> at;
    for (const auto &[start, end] : ranges) {
        if (one_range) {
            for (uint64_t c = start; c + cluster - 1 <= end && at.size() < walks(); c += cluster)
                at.push_back(c);
            break;
        }
        if (end - start + 1 == cluster && at.size() < walks())
            at.push_back(start);
    }
    if (at.size() != walks()) {
        fprintf(stderr, "free_space_walks: %zu free clusters for %llu headers\n", at.size(),
                static_cast<unsigned long long>(walks()));
        exit(1);
    }
    const int fd = open(path.c_str(), O_WRONLY);
    for (size_t i = 0; i < at.size(); i++) {
        if (fd < 0 || pwrite(fd, head[i % 2].data(), cluster, static_cast<off_t>(at[i])) != cluster) {
            perror(path.c_str());
            exit(1);
        }
    }
    close(fd);
}

benchloop::loop_image_t &image(bool one_range)
{
    const char *layout = one_range ? "one-range" : "alternate";
    return benchloop::kept_image(layout, [&](benchloop::loop_image_t *img) {
        const char *dir = getenv("RECOVERY_BENCH_DIR");
        const std::string path = std::string(dir != nullptr && *dir != '\0' ? dir : ".") + "/free_space_walks_" +
                                 layout + "_" + std::to_string(walks()) + ".img";
        // Two clusters a walk, the folders' clusters and some to spare, and the tables.
        const uint64_t clusters = 2 * walks() + 8 * (2 * walks() / 1000 + 1) + 256;
        const uint64_t mib = clusters * cluster / (1 << 20) + 2;
        benchloop::open_loop_image(
            img, path, mib << 20,
            [&](const std::string &at, uint64_t bytes) {
                struct stat st;
                if (stat(at.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_size) == bytes)
                    return;
                const std::string part = at + ".part";
                const std::string command = "bash '" + std::string(RECOVERY_BENCH_SOURCE_DIR) +
                                            "/make_free_space_walks_image.sh' '" + part + "' " + std::to_string(mib) +
                                            " " + std::to_string(walks()) + " " + layout;
                if (system(command.c_str()) != 0) {
                    fprintf(stderr, "free_space_walks: %s failed\n", command.c_str());
                    exit(1);
                }
                write_headers(part, bytes, one_range);
                if (rename(part.c_str(), at.c_str()) != 0) {
                    perror(at.c_str());
                    exit(1);
                }
            },
            0);
        img->part = fat_partition(img->size);
        img->disk.pread = benchimage::counted_pread;
    });
}

void BM_free_space_walks(benchmark::State &state)
{
    const bool one_range = state.range(0) != 0;
    benchloop::loop_image_t &img = image(one_range);
    std::vector<format_enable_t> list = benchloop::default_formats();
    scan_params.disk = &img.disk;
    scan_params.partition = &img.part;
    scan_options = scan_options_t{1, 0, 0, 0, 0, 0, list.data()};
    const std::vector<std::pair<uint64_t, uint64_t>> ranges = free_ranges(&img.disk, &img.part);
    const uint64_t reads0 = benchimage::read_count.load(), bytes0 = benchimage::read_bytes.load();
    const double seconds = benchloop::time_single_passes(state);
    const double runs = static_cast<double>(state.iterations());
    state.counters["seconds"] = seconds / runs;
    state.counters["reads"] = static_cast<double>(benchimage::read_count.load() - reads0) / runs;
    state.counters["MiB_read"] = static_cast<double>(benchimage::read_bytes.load() - bytes0) / runs / (1 << 20);
    state.counters["walks"] = static_cast<double>(walks());
    state.counters["ranges"] = static_cast<double>(ranges.size());
    state.counters["files"] = found_list_free();
}

BENCHMARK(BM_free_space_walks)->Arg(0)->Arg(1)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
