// The carving pass with the whole format table over what a used disk holds: the real
// files of every family in tests/fixtures (pictures, media, audio, video, documents,
// databases, archives, programs, science, text; unpacked from their .gz), one after the
// other in a shuffled order, each at a 4 KiB boundary and followed by 0 to 64 KiB of
// random bytes (the content of files no format knows, compressed data), held in the
// page cache and timed beside `cat image > /dev/null` over the same image in the same
// run.
//
// The image (RECOVERY_BENCH_MIX_IMAGE, default "realistic_mix_bench.img" in the working
// directory; RECOVERY_BENCH_MIX_GIB GiB, default 1, or RECOVERY_BENCH_MIX_MIB MiB for a
// small one to profile) is made once.
//
// Counters: GB_s the pass's speed, x_cat its ratio to cat's, files the files found,
// rss_MiB the resident memory at the end, user_s and sys_s the processor time the pass
// took in the program and in the kernel (reads, page faults). BM_mix_sector_loop times the sector loop at
// block size range(0) with every format at its default; BM_mix_single_pass the whole
// pass (block size detected, space aligned, loop).
#include "file_recovery/carve/carving_pass.h"
#include "file_recovery/carve/found_file_list.h"
#include "file_recovery/carve/scan_params.h"
#include "file_recovery/carve/search_space.h"
#include "file_recovery/formats/format_table.h"

#include "bench_image.h"
#include "bench_sector_loop.h"
#include "mix_stream.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <random>
#include <sys/resource.h>
#include <string>
#include <vector>

namespace {

using benchimage::resident_mib;


struct MixImage {
    std::string path;
    uint64_t size;
    disk_dev_t disk{};
    part_rec_t part{};
    format_enable_t table[FORMAT_TABLE_SIZE + 1];
    double cat = 0; // bytes per second
    size_t kinds = 0;

    MixImage()
    {
        const char *p = getenv("RECOVERY_BENCH_MIX_IMAGE");
        path = p != nullptr ? p : "realistic_mix_bench.img";
        const char *g = getenv("RECOVERY_BENCH_MIX_GIB");
        const char *m = getenv("RECOVERY_BENCH_MIX_MIB");
        const uint64_t gib = g != nullptr ? strtoull(g, nullptr, 10) : 1;
        const uint64_t mib = m != nullptr ? strtoull(m, nullptr, 10) : 0;
        size = mib != 0 ? mib << 20 : (gib != 0 ? gib : 1) << 30;
        std::vector<std::vector<uint8_t>> files = benchmix::fixture_files(benchmix::mix_families);
        kinds = files.size();
        benchmix::make_mix_image(path, size, std::move(files));
        benchimage::open_image_disk(path, size, &disk);
        part.part_size = size;
        memcpy(table, format_enable_list, sizeof(table));
        format_enable_reset_defaults(table);
        scan_params.disk = &disk;
        scan_params.partition = &part;
        scan_options = scan_options_t{1, 0, 0, 0, 0, 0, table};
        run_control_reset(&scan_params);
        cat = benchimage::cat_bytes_per_second(path, size, 2);
    }
};

MixImage &image()
{
    static MixImage img;
    return img;
}

// Processor time of this process so far: user, system.
std::pair<double, double> cpu_seconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return {u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6, u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6};
}

void report(benchmark::State &state, const MixImage &img, uint64_t bytes, double seconds, uint32_t found,
            std::pair<double, double> cpu0)
{
    const std::pair<double, double> cpu1 = cpu_seconds();
    state.counters["user_s"] = cpu1.first - cpu0.first;
    state.counters["sys_s"] = cpu1.second - cpu0.second;
    const double rate = static_cast<double>(bytes) / seconds;
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["GB_s"] = rate / 1e9;
    state.counters["x_cat"] = img.cat > 0 ? rate / img.cat : 0;
    state.counters["cat_GB_s"] = img.cat / 1e9;
    state.counters["files"] = found;
    state.counters["rss_MiB"] = resident_mib();
}

void BM_mix_sector_loop(benchmark::State &state)
{
    MixImage &img = image();
    if (img.kinds == 0) {
        state.SkipWithError("no fixture files");
        return;
    }
    const uint32_t bs = static_cast<uint32_t>(state.range(0));
    uint64_t bytes = 0;
    double seconds = 0;
    uint32_t found = 0;
    const std::pair<double, double> cpu0 = cpu_seconds();
    for (auto _ : state) {
        const benchloop::loop_run_t run = benchloop::sector_loop_once(state, img.table, &img.disk, &img.part, bs, img.size);
        seconds += run.seconds;
        found = run.found;
        bytes += img.size;
    }
    report(state, img, bytes, seconds, found, cpu0);
}

void BM_mix_single_pass(benchmark::State &state)
{
    MixImage &img = image();
    if (img.kinds == 0) {
        state.SkipWithError("no fixture files");
        return;
    }
    const std::pair<double, double> cpu0 = cpu_seconds();
    const double seconds = benchloop::time_single_passes(state);
    const uint64_t bytes = img.size * static_cast<uint64_t>(state.iterations());
    const uint32_t found = found_list_free();
    report(state, img, bytes, seconds, found, cpu0);
}

BENCHMARK(BM_mix_sector_loop)->Arg(4096)->Arg(512)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_mix_single_pass)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
