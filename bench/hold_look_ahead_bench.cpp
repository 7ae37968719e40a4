// What the walks' look-ahead costs: the carving pass's sector loop, with the formats a
// user has by default, over images of real files (bench/mix_stream.h: each at a 4 KiB
// boundary, followed by 0 to 64 KiB of random bytes): the realistic mix's families and
// the files whose walk holds the search off their content (key rings, FLAC and MP3 with
// covers, MP4 and QuickTime movies and sounds, ZIP archives and documents, tar, LHA,
// packages and libraries).
// - range(0) 0, the whole image: every file whole. RECOVERY_BENCH_HOLD_IMAGE, default
//   "hold_look_ahead_bench.img" in the working directory; RECOVERY_BENCH_HOLD_GIB GiB,
//   default 4 (RECOVERY_BENCH_HOLD_MIB MiB for a small one).
// - range(0) 1, the pieces image: the same, and each walked file also cut in two pieces
//   that lie apart among the others (as a fragmented file's do), and a tar cut short.
//   RECOVERY_BENCH_HOLD_PIECES_IMAGE, default "hold_look_ahead_pieces.img";
//   RECOVERY_BENCH_HOLD_PIECES_GIB GiB, default 1.
// Each image is made once and read through the page cache.
//
// Counters: reads the disk reads the loop made and MiB_read their bytes (the look-ahead
// reads a record's blocks only when they lie past what the loop's window holds), GB_s
// the loop's speed, files the files found. Run the same program built before and after
// a change to the holds to compare.
#include "file_recovery/carve/scan_params.h"
#include "file_recovery/formats/format_table.h"

#include "bench_image.h"
#include "bench_sector_loop.h"
#include "mix_stream.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char *const walked_families[] = {"walked", "stored-zips", "variants2", "fragments"};

// The walked files whole (all but the tar cut short, and none of the fixture volumes),
// and, for the pieces image, also each cut in two at a 4 KiB boundary near its middle,
// and the cut tar.
std::vector<std::vector<uint8_t>> walked_files(bool pieces)
{
    std::vector<std::vector<uint8_t>> files;
    std::vector<uint8_t> cut;
    for (std::vector<uint8_t> &f : benchmix::fixture_files({std::begin(walked_families), std::end(walked_families)},
                                                            4u << 20)) {
        // The cut tar is the one whose member header claims 1 GiB.
        if (f.size() > 257 + 8 && memcmp(f.data() + 257, "ustar", 5) == 0 && memcmp(f.data() + 124, "10000000000", 11) == 0)
            cut = std::move(f);
        else
            files.push_back(std::move(f));
    }
    if (!pieces)
        return files;
    const size_t whole = files.size();
    for (size_t i = 0; i < whole; i++) {
        const size_t split = files[i].size() / 2 / 4096 * 4096;
        if (split == 0)
            continue;
        files.emplace_back(files[i].begin(), files[i].begin() + static_cast<long>(split));
        files.emplace_back(files[i].begin() + static_cast<long>(split), files[i].end());
    }
    files.push_back(std::move(cut));
    return files;
}

uint64_t size_from(const char *gib_name, const char *mib_name, uint64_t gib_default)
{
    const char *g = getenv(gib_name);
    const char *m = mib_name != nullptr ? getenv(mib_name) : nullptr;
    const uint64_t gib = g != nullptr ? strtoull(g, nullptr, 10) : gib_default;
    const uint64_t mib = m != nullptr ? strtoull(m, nullptr, 10) : 0;
    return mib != 0 ? mib << 20 : (gib != 0 ? gib : gib_default) << 30;
}

benchloop::loop_image_t &image(bool pieces)
{
    return benchloop::kept_image(pieces ? "pieces" : "whole", [pieces](benchloop::loop_image_t *img) {
        const char *p = getenv(pieces ? "RECOVERY_BENCH_HOLD_PIECES_IMAGE" : "RECOVERY_BENCH_HOLD_IMAGE");
        const std::string path =
            p != nullptr ? p : (pieces ? "hold_look_ahead_pieces.img" : "hold_look_ahead_bench.img");
        const uint64_t size = pieces ? size_from("RECOVERY_BENCH_HOLD_PIECES_GIB", nullptr, 1)
                                     : size_from("RECOVERY_BENCH_HOLD_GIB", "RECOVERY_BENCH_HOLD_MIB", 4);
        benchloop::open_loop_image(img, path, size, [pieces](const std::string &at, uint64_t bytes) {
            std::vector<std::vector<uint8_t>> files = benchmix::fixture_files(benchmix::mix_families);
            for (std::vector<uint8_t> &f : walked_files(pieces))
                files.push_back(std::move(f));
            benchmix::make_mix_image(at, bytes, std::move(files));
        });
        img->disk.pread = benchimage::counted_pread;
    });
}

void BM_hold_sector_loop(benchmark::State &state)
{
    benchloop::loop_image_t &img = image(state.range(0) != 0);
    std::vector<format_enable_t> list = benchloop::default_formats();
    const uint64_t reads0 = benchimage::read_count.load(), bytes0 = benchimage::read_bytes.load();
    const benchloop::loop_run_t run =
        benchloop::time_sector_loop(state, list.data(), img, static_cast<uint32_t>(state.range(1)));
    const double runs = static_cast<double>(state.iterations());
    state.counters["reads"] = static_cast<double>(benchimage::read_count.load() - reads0) / runs;
    state.counters["MiB_read"] = static_cast<double>(benchimage::read_bytes.load() - bytes0) / runs / (1 << 20);
    state.counters["seconds"] = run.seconds / runs;
}

BENCHMARK(BM_hold_sector_loop)
    ->Args({0, 4096})
    ->Args({0, 512})
    ->Args({1, 4096})
    ->Args({1, 512})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
