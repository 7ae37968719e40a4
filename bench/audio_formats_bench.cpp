// The sector loop with the whole format table (every row at its default, "gsm"
// switched on as well) over the bench image (bench_image.h) and over 1 GiB of random
// bytes, at 4 KiB and 512-byte blocks, one run each, beside `cat` over the same
// image; and the cost of one header_check_mp3 call on random bytes that start with a
// frame sync.
//
// Random bytes start many header checks: a block begins with an MPEG audio frame sync
// (FF FA/FB/F2/F3/E2/E3) once in about 10,900 and with a GSM frame byte (D0-DF) once
// in 16. Both images are bench_image.h's, made once.
//
// Counters: GB_s the loop's speed, x_cat its ratio to cat's, files the files found,
// mp3_hits and gsm_hits the blocks whose first bytes start those checks; ns_per_hit
// the cost of one header_check_mp3 call.
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/mp3.h"

#include "bench_sector_loop.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

struct Image {
    benchloop::loop_image_t loop;
    uint64_t mp3_hits[2] = {0, 0}; // at 512 and at 4096
    uint64_t gsm_hits[2] = {0, 0};

    Image(const std::string &path, uint64_t size, void (*make)(const std::string &, uint64_t))
    {
        benchloop::open_loop_image(&loop, path, size, make);
        count_hits();
    }

    // Blocks whose first bytes start the MPEG audio and the GSM header checks.
    void count_hits()
    {
        std::vector<uint8_t> mib(1 << 20);
        for (uint64_t at = 0; at < loop.size; at += mib.size()) {
            loop.disk.pread(&loop.disk, mib.data(), static_cast<uint32_t>(mib.size()), at);
            for (int k = 0; k < 2; k++) {
                const size_t step = k == 0 ? 512 : 4096;
                for (size_t i = 0; i < mib.size(); i += step) {
                    const uint8_t b1 = mib[i + 1] & 0xFE;
                    mp3_hits[k] += mib[i] == 0xFF && (b1 == 0xFA || b1 == 0xF2 || b1 == 0xE2);
                    gsm_hits[k] += (mib[i] & 0xF0) == 0xD0;
                }
            }
        }
    }
};

Image &bench_image()
{
    static Image img(benchimage::bench_image_path(), benchimage::bench_image_size(), benchimage::make_bench_image);
    return img;
}

Image &random_image()
{
    static Image img(benchimage::random_image_path(), benchimage::random_image_size, benchimage::make_random_image);
    return img;
}

std::vector<format_enable_t> full_table()
{
    std::vector<format_enable_t> list = benchloop::default_formats();
    for (format_enable_t &e : list)
        if (e.descriptor == &format_gsm)
            e.enabled = 1;
    return list;
}

void run_loop(benchmark::State &state, Image &img)
{
    static std::vector<format_enable_t> list = full_table();
    const uint32_t bs = static_cast<uint32_t>(state.range(0));
    benchloop::time_sector_loop(state, list.data(), img.loop, bs);
    state.counters["mp3_hits"] = static_cast<double>(img.mp3_hits[bs == 512 ? 0 : 1]);
    state.counters["gsm_hits"] = static_cast<double>(img.gsm_hits[bs == 512 ? 0 : 1]);
}

void BM_full_table_bench_image(benchmark::State &state)
{
    run_loop(state, bench_image());
}

void BM_full_table_random(benchmark::State &state)
{
    run_loop(state, random_image());
}

// header_check_mp3 on 64 KiB buffers of random bytes behind a frame sync, as the header
// search hands it one.
void BM_header_check_mp3_hit(benchmark::State &state)
{
    static const uint8_t syncs[][2] = {{0xFF, 0xFA}, {0xFF, 0xFB}, {0xFF, 0xF2}, {0xFF, 0xF3}, {0xFF, 0xE2}, {0xFF, 0xE3}};
    std::mt19937_64 random(7);
    std::vector<std::vector<uint8_t>> buffers(1024, std::vector<uint8_t>(65536));
    for (size_t k = 0; k < buffers.size(); k++) {
        for (uint8_t &b : buffers[k])
            b = static_cast<uint8_t>(random());
        buffers[k][0] = syncs[k % 6][0];
        buffers[k][1] = syncs[k % 6][1];
    }
    carved_file_t *in_progress = static_cast<carved_file_t *>(calloc(2, sizeof(carved_file_t)));
    carved_file_t *new_file = in_progress + 1;
    carved_file_reset(in_progress);
    new_file->blocksize = 4096;
    uint64_t calls = 0;
    uint64_t accepted = 0;
    for (auto _ : state) {
        for (const std::vector<uint8_t> &b : buffers) {
            accepted += static_cast<uint64_t>(
                header_check_mp3(b.data(), static_cast<uint32_t>(b.size()), 0, in_progress, new_file));
            calls++;
        }
    }
    free(in_progress);
    state.counters["ns_per_hit"] =
        benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["accepted"] = static_cast<double>(accepted);
}

BENCHMARK(BM_full_table_bench_image)->Arg(4096)->Arg(512)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_full_table_random)->Arg(4096)->Arg(512)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_header_check_mp3_hit)->Unit(benchmark::kMicrosecond);

} // namespace
