// The text check runs on most blocks of a volume: the sector loop with the whole
// format table (enabled as by default), one run at 4 KiB and at 512-byte blocks, over
// three images held in the page cache, each beside `cat image > /dev/null`:
// - the carving benchmark's image (RECOVERY_BENCH_IMAGE, default
//   "carving_pass_bench.img"; RECOVERY_BENCH_GIB GiB, default 3: half random bytes,
//   half zeros);
// - "text_bench.img": 1 GiB of old text in free space, files of 2 to 64 KiB of prose,
//   code and UTF-8 lines, each at a 4 KiB boundary with zeros after it;
// - bench_image.h's random image: 1 GiB of random bytes.
// The images are made once in the working directory. Then the content check alone:
// the time per random block and per block of text.
//
// Counters: GB_s the loop's speed, x_cat its ratio to cat's, files the files found;
// the content check's time per iteration is its time per block, accepted the share
// of blocks it took for a text.
#include "file_recovery/formats/txt.h"

#include "bench_sector_loop.h"

#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Lines of old text: prose, code and lines with accents, quotes and Chinese.
void text_files(uint64_t mib_index, std::vector<uint8_t> &mib)
{
    static const char *const words[] = {"harbour", "lantern", "morning", "river", "stone",  "window", "garden",
                                        "letter",  "orchard", "meadow",  "bridge", "valley", "shadow", "winter"};
    static const char *const lines[] = {"#include <stdio.h>\n", "    for (int i = 0; i < n; i++) total += v[i];\n",
                                        "Línea: “El niño comió piñones” – dijo José.\n",
                                        "今天天气很好，我们去公园散步吧。\n"};
    std::mt19937_64 r(mib_index);
    size_t at = 0;
    while (at < mib.size()) {
        const size_t file = std::min<size_t>(mib.size() - at, 2048 + r() % (62 * 1024));
        const size_t end = at + file;
        while (at < end) {
            std::string line;
            if (r() % 8 == 0) {
                line = lines[r() % 4];
            } else {
                for (int k = 0, n = 6 + static_cast<int>(r() % 8); k < n; k++)
                    line += std::string(words[r() % 14]) + (k + 1 == n ? ".\n" : " ");
            }
            const size_t n = std::min(line.size(), end - at);
            memcpy(mib.data() + at, line.data(), n);
            at += n;
        }
        const size_t slack_end = std::min<size_t>(mib.size(), (at + 4095) / 4096 * 4096);
        memset(mib.data() + at, 0, slack_end - at);
        at = slack_end;
    }
}

benchloop::loop_image_t &image(const std::string &kind)
{
    return benchloop::kept_image(kind, [&](benchloop::loop_image_t *img) {
        if (kind == "bench")
            benchloop::open_loop_image(img, benchimage::bench_image_path(), benchimage::bench_image_size(),
                                       benchimage::make_bench_image, 2);
        else if (kind == "text")
            benchloop::open_loop_image(
                img, "text_bench.img", 1ull << 30,
                [](const std::string &path, uint64_t size) { benchimage::make_image(path, size, text_files); }, 2);
        else
            benchloop::open_loop_image(img, benchimage::random_image_path(), benchimage::random_image_size,
                                       benchimage::make_random_image, 2);
    });
}

void BM_cat(benchmark::State &state, const std::string &kind)
{
    benchloop::loop_image_t &img = image(kind);
    for (auto _ : state)
        img.cat_rate = benchimage::cat_bytes_per_second(img.path, img.size);
    state.counters["GB_s"] = img.cat_rate / 1e9;
}

void BM_sector_loop(benchmark::State &state, const std::string &kind)
{
    std::vector<format_enable_t> list = benchloop::default_formats();
    benchloop::time_sector_loop(state, list.data(), image(kind), static_cast<uint32_t>(state.range(0)));
}

// header_check_txt on blocks of the pass's header buffer size, no file in progress.
void BM_text_check(benchmark::State &state, bool text)
{
    const size_t buffer = 65536, blocks = 256;
    std::vector<uint8_t> data(blocks * 4096 + buffer);
    if (text) {
        std::vector<uint8_t> mib(1 << 20);
        for (size_t at = 0; at < data.size(); at += mib.size()) {
            text_files(at, mib);
            memcpy(data.data() + at, mib.data(), std::min(mib.size(), data.size() - at));
        }
    } else {
        data = benchimage::random_buffer(data.size(), 12345);
    }
    carved_file_t none{}, out{};
    carved_file_reset(&none);
    carved_file_reset(&out);
    out.blocksize = 4096;
    size_t k = 0;
    int64_t accepted = 0;
    for (auto _ : state) {
        accepted += header_check_txt(data.data() + k * 4096, buffer, 0, &none, &out);
        k = (k + 1) % blocks;
    }
    // The time per iteration is the time per block.
    state.counters["accepted"] = static_cast<double>(accepted) / static_cast<double>(state.iterations());
}

void register_all()
{
    for (const char *kind : {"bench", "random", "text"}) {
        benchmark::RegisterBenchmark((std::string("cat/") + kind).c_str(), BM_cat, std::string(kind))
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("sector_loop/") + kind).c_str(), BM_sector_loop, std::string(kind))
            ->Arg(4096)
            ->Arg(512)
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("text_check/random_block", BM_text_check, false);
    benchmark::RegisterBenchmark("text_check/text_block", BM_text_check, true);
}

const int registered = (register_all(), 0);

} // namespace
