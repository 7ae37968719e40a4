// The carving pass over a multi-GiB image held in the page cache, beside
// `cat image > /dev/null` over the same image in the same run.
//
// The image (RECOVERY_BENCH_IMAGE, default "carving_pass_bench.img" in the working
// directory; RECOVERY_BENCH_GIB GiB, default 3) is made once: every MiB holds 512 KiB
// of random bytes and 512 KiB of zeros, with a file header near its start at a 4 KiB
// step. The formats are the benchmarks' signature set plus one format that accepts
// those headers and follows its files block by block.
//
// Counters: GB_s is the pass's speed, x_cat its ratio to cat's, files the files found,
// rss_MiB the resident memory at the end of the pass. BM_sector_loop_table runs the loop
// with the real format table at its defaults instead (its short signatures at offset 0
// are tried on every block); ns_block is its time per block.
#include "file_recovery/carve/carving_pass.h"
#include "file_recovery/carve/found_file_list.h"
#include "file_recovery/carve/scan_params.h"
#include "file_recovery/carve/search_space.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_table.h"

#include "bench_image.h"
#include "bench_sector_loop.h"
#include "bench_signatures.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using benchimage::header;
using benchimage::resident_mib;
using benchimage::seconds_since;

int block_check_continue(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    // What a light block check does: look at a few bytes of the new block.
    return buffer[buffer_size / 2] == 0xfe && buffer[buffer_size / 2 + 1] == 0xed && file->size > (1ull << 40)
               ? DC_STOP
               : DC_CONTINUE;
}

int header_check_bench(const uint8_t *buffer, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    if (memcmp(buffer, header, 8) != 0)
        return 0;
    carved_file_reset(new_file);
    new_file->extension = "bnc";
    new_file->block_check = block_check_continue;
    return 1;
}

void register_files(format_stat_t *stat)
{
    register_signature(0, header, 8, header_check_bench, stat);
}

const format_desc_t refusing{"bench", "", 0, 0, 1, 1, benchsigs::register_bench};
const format_desc_t files{"bnc", "", 0, 0, 1, 1, register_files};

struct Image {
    std::string path = benchimage::bench_image_path();
    uint64_t size = benchimage::bench_image_size();
    disk_dev_t disk{};
    part_rec_t part{};
    format_enable_t list[3] = {{1, &refusing}, {1, &files}, {0, nullptr}};

    Image()
    {
        benchimage::make_bench_image(path, size);
        benchimage::open_image_disk(path, size, &disk);
        part.part_size = size;
        scan_params.disk = &disk;
        scan_params.partition = &part;
        scan_options = scan_options_t{1, 0, 0, 0, 0, 0, list};
        run_control_reset(&scan_params);
    }
};

Image &image()
{
    static Image img;
    return img;
}

double g_cat_bytes_per_second = 0;

void report(benchmark::State &state, uint64_t bytes, double seconds, uint32_t found, double rss)
{
    const double rate = static_cast<double>(bytes) / seconds;
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["GB_s"] = rate / 1e9;
    state.counters["x_cat"] = g_cat_bytes_per_second > 0 ? rate / g_cat_bytes_per_second : 0;
    state.counters["files"] = found;
    state.counters["rss_MiB"] = rss;
}

void BM_cat(benchmark::State &state)
{
    Image &img = image();
    const std::string command = "cat '" + img.path + "' > /dev/null";
    if (system(command.c_str()) != 0) // warms the page cache
        state.SkipWithError("cat failed");
    uint64_t bytes = 0;
    double seconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (system(command.c_str()) != 0)
            state.SkipWithError("cat failed");
        seconds += seconds_since(t0);
        bytes += img.size;
    }
    g_cat_bytes_per_second = static_cast<double>(bytes) / seconds;
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["GB_s"] = g_cat_bytes_per_second / 1e9;
}

// The sector loop alone over the first range(1) GiB (0: all) at block size range(0).
void BM_sector_loop(benchmark::State &state)
{
    Image &img = image();
    const uint32_t bs = static_cast<uint32_t>(state.range(0));
    const uint64_t span = state.range(1) != 0 ? static_cast<uint64_t>(state.range(1)) << 30 : img.size;
    uint64_t bytes = 0;
    double seconds = 0;
    uint32_t found = 0;
    double rss = 0;
    for (auto _ : state) {
        const benchloop::loop_run_t run = benchloop::sector_loop_once(state, img.list, &img.disk, &img.part, bs, span);
        seconds += run.seconds;
        found = run.found;
        bytes += span;
        rss = resident_mib();
    }
    report(state, bytes, seconds, found, rss);
}

// The sector loop over the first range(1) GiB (0: all) at block size range(0) with every
// format of the real table at its default.
void BM_sector_loop_table(benchmark::State &state)
{
    Image &img = image();
    static format_enable_t table[FORMAT_TABLE_SIZE + 1];
    memcpy(table, format_enable_list, sizeof(table));
    format_enable_reset_defaults(table);
    const uint32_t bs = static_cast<uint32_t>(state.range(0));
    const uint64_t span = state.range(1) != 0 ? static_cast<uint64_t>(state.range(1)) << 30 : img.size;
    uint64_t bytes = 0;
    double seconds = 0;
    uint32_t found = 0;
    for (auto _ : state) {
        const benchloop::loop_run_t run = benchloop::sector_loop_once(state, table, &img.disk, &img.part, bs, span);
        seconds += run.seconds;
        found = run.found;
        bytes += span;
    }
    report(state, bytes, seconds, found, resident_mib());
    state.counters["ns_block"] = seconds * 1e9 / (static_cast<double>(bytes) / bs);
}

// The whole pass: block size detected from the headers, space aligned, loop.
void BM_single_pass(benchmark::State &state)
{
    Image &img = image();
    const double seconds = benchloop::time_single_passes(state);
    const uint64_t bytes = img.size * static_cast<uint64_t>(state.iterations());
    const double rss = resident_mib();
    const uint32_t found = found_list_free();
    report(state, bytes, seconds, found, rss);
}

BENCHMARK(BM_cat)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sector_loop)
    ->Args({4096, 0})
    ->Args({4096, 1})
    ->Args({512, 0})
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sector_loop_table)
    ->Args({4096, 1})
    ->Args({512, 1})
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_single_pass)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
