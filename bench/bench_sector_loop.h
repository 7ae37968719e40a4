#pragma once
// One timed run of the carving pass's sector loop, as the benchmarks measure it: the
// formats of an enable list registered, the search space of a partition (up to a span)
// set up, the loop timed alone, then everything freed. Also what the carving
// benchmarks share around it: the whole table at its defaults, the image a benchmark
// scans (bench_image.h makes the files), and a benchmark's runs of the loop with the
// counters they report.
#include "file_recovery/carve/carving_pass.h"
#include "file_recovery/carve/found_file_list.h"
#include "file_recovery/carve/scan_params.h"
#include "file_recovery/carve/search_space.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_table.h"

#include "bench_image.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace benchloop {

struct loop_run_t {
    double seconds;
    uint32_t found;
};

// The loop over [first, span) of the partition at block size bs, timed inside a
// running benchmark (setting up and freeing are not timed). found, when given, sees
// the found-file list before it is freed.
inline loop_run_t sector_loop_once(benchmark::State &state, const format_enable_t *list, disk_dev_t *disk,
                                   part_rec_t *part, uint32_t bs, uint64_t span, uint64_t first = 0,
                                   const std::function<void()> &found = nullptr)
{
    state.PauseTiming();
    found_list_free();
    scan_params.file_stats = register_enabled_formats(list);
    scan_params.blocksize = bs;
    scan_params.offset.store(SCAN_OFFSET_UNSET);
    search_space_init(&list_search_space, disk, part);
    if (span < part->part_size)
        search_space_remove(&list_search_space, span, part->part_size - 1);
    if (first > 0)
        search_space_remove(&list_search_space, 0, first - 1);
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    scan_sectors(&scan_params, &scan_options);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    if (found)
        found();
    const uint32_t found_files = found_list_free();
    search_space_free(&list_search_space);
    signature_index_free();
    free(scan_params.file_stats);
    scan_params.file_stats = nullptr;
    state.ResumeTiming();
    return {seconds, found_files};
}

// The enable list of the whole format table, every row at its default.
inline std::vector<format_enable_t> default_formats()
{
    std::vector<format_enable_t> list(format_enable_list, format_enable_list + FORMAT_TABLE_SIZE + 1);
    format_enable_reset_defaults(list.data());
    return list;
}

// What a benchmark scans: a disk record, the partition over all of it, and cat's rate
// over the same bytes (0: not measured).
struct loop_image_t {
    std::string path; // the image file, if it is one
    uint64_t size = 0;
    disk_dev_t disk{};
    part_rec_t part{};
    double cat_rate = 0;
};

// The image file at path as the loop's image: made by make unless a file of that size
// is there, read through the page cache, and cat's rate over it measured over cat_runs
// runs (none when 0).
inline void open_loop_image(loop_image_t *img, const std::string &path, uint64_t size,
                            const std::function<void(const std::string &, uint64_t)> &make, int cat_runs = 1)
{
    img->path = path;
    img->size = size;
    make(path, size);
    benchimage::open_image_disk(path, size, &img->disk);
    img->part = part_rec_t{};
    img->part.part_size = size;
    if (cat_runs > 0)
        img->cat_rate = benchimage::cat_bytes_per_second(path, size, cat_runs);
}

// The image a benchmark scans under a name: opened by open on first use, then kept for
// the program's life.
inline loop_image_t &kept_image(const std::string &name, const std::function<void(loop_image_t *)> &open)
{
    static std::map<std::string, loop_image_t> images;
    auto it = images.find(name);
    if (it != images.end())
        return it->second;
    loop_image_t &img = images[name];
    open(&img);
    return img;
}

// The benchmark's runs of the whole pass (block size detected from the headers, space
// aligned, loop) as scan_params and scan_options stand, the found list emptied before
// each: the seconds they took. Counter blocksize: the block size the last run chose.
inline double time_single_passes(benchmark::State &state)
{
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        found_list_free();
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        run_single_pass(&scan_params, &scan_options);
        seconds += benchimage::seconds_since(t0);
        state.PauseTiming();
        state.counters["blocksize"] = scan_params.blocksize;
        state.ResumeTiming();
    }
    return seconds;
}

// The benchmark's runs of the loop over the image from byte first at block size bs
// with the formats of list. Counters: GB_s the loop's speed, files the files found
// (in the last run) and, when cat's rate is known, cat_GB_s and x_cat (the loop's
// speed over cat's).
inline loop_run_t time_sector_loop(benchmark::State &state, format_enable_t *list, loop_image_t &img, uint32_t bs,
                                   uint64_t first = 0)
{
    scan_params.disk = &img.disk;
    scan_params.partition = &img.part;
    scan_options = scan_options_t{1, 0, 0, 0, 0, 0, list};
    run_control_reset(&scan_params);
    loop_run_t total{0, 0};
    for (auto _ : state) {
        const loop_run_t run = sector_loop_once(state, list, &img.disk, &img.part, bs, img.size, first);
        total.seconds += run.seconds;
        total.found = run.found;
    }
    const double bytes = static_cast<double>(img.size) * static_cast<double>(state.iterations());
    const double rate = bytes / total.seconds;
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["GB_s"] = rate / 1e9;
    state.counters["files"] = total.found;
    if (img.cat_rate > 0) {
        state.counters["cat_GB_s"] = img.cat_rate / 1e9;
        state.counters["x_cat"] = rate / img.cat_rate;
    }
    return total;
}

} // namespace benchloop
