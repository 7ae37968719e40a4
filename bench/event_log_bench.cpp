// The sector loop at 4 KiB blocks over a 1 GiB event log read through the page cache:
// once from its header, so the whole image is one log in progress whose records the
// event-log walk follows block by block, and once from its second block, so nothing is
// in progress and every block goes to the header search. The walk should cost under
// 10% and the loop stay at 2 GB/s or more.
//
// The image (RECOVERY_BENCH_EVT_IMAGE, default "event_log_bench.img" in the working
// directory) is made once: a log header, then 256-byte records ("LfLe" at 4) of random
// bytes to the end.
//
// Counters: GB_s the loop's speed, files the files found, walk_cost the in-progress
// run's time over the other's, less one (in the walk's run only).
#include "bench_sector_loop.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const uint64_t image_size = 1ull << 30;
const uint32_t record = 256;

void make_event_log(const std::string &path, uint64_t size)
{
    uint64_t x = 0x9E3779B97F4A7C15ull;
    benchimage::make_image(path, size, [&](uint64_t mib, std::vector<uint8_t> &b) {
        benchimage::random_bytes(x, b.data(), b.size());
        // A MiB is whole records: record starts lie at 48 + 256 k.
        for (size_t at = 48; at < b.size(); at += record) {
            const uint32_t length = record;
            memcpy(&b[at], &length, 4);
            memcpy(&b[at + 4], "LfLe", 4);
        }
        if (mib == 0) {
            static const uint8_t header[8] = {0x30, 0, 0, 0, 'L', 'f', 'L', 'e'};
            memset(b.data(), 0, 48);
            memcpy(b.data(), header, sizeof(header));
        } else {
            // The record that crosses from the MiB before.
            memset(b.data(), 0x5A, 48);
        }
    });
}

benchloop::loop_image_t &event_log()
{
    static benchloop::loop_image_t img;
    if (img.size == 0) {
        const char *env = getenv("RECOVERY_BENCH_EVT_IMAGE");
        benchloop::open_loop_image(&img, env != nullptr ? env : "event_log_bench.img", image_size, make_event_log, 0);
    }
    return img;
}

double seconds_of[2] = {0, 0}; // nothing in progress, the walk

void run_loop(benchmark::State &state, bool walk)
{
    static std::vector<format_enable_t> list = benchloop::default_formats();
    const uint32_t bs = 4096;
    const double seconds = benchloop::time_sector_loop(state, list.data(), event_log(), bs, walk ? 0 : bs).seconds;
    seconds_of[walk ? 1 : 0] = seconds;
    if (walk && seconds_of[0] > 0)
        state.counters["walk_cost"] = seconds / seconds_of[0] - 1;
}

void BM_nothing_in_progress(benchmark::State &state)
{
    run_loop(state, false);
}

void BM_event_log_in_progress(benchmark::State &state)
{
    run_loop(state, true);
}

BENCHMARK(BM_nothing_in_progress)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_event_log_in_progress)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
