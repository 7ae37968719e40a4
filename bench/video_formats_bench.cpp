// The sector loop with the whole format table (every row at its default) over 1 GiB of
// free space holding old MPEG program streams and mp4 movies, at 4 KiB blocks, one
// run, beside `cat` over the same image.
//
// Every MiB holds 256 KiB of a program stream (2 KiB packs, each a pack header and a
// video packet), 256 KiB of a movie (an "ftyp" atom, a "free" atom and a "mdat" atom
// over the rest) and 512 KiB of random bytes. Start codes and atom names begin header
// checks at most block starts of the first half: each pack walks its chain, each movie
// block its atoms (RECOVERY_BENCH_VIDEO_IMAGE, default "video_bench.img", made once).
//
// Counters: GB_s the loop's speed, x_cat its ratio to cat's, files the files found.
#include "file_recovery/carve/carving_pass.h"
#include "file_recovery/carve/scan_params.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_table.h"

#include "bench_image.h"
#include "bench_sector_loop.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const uint64_t image_size = 1ull << 30;

std::string image_path()
{
    const char *p = getenv("RECOVERY_BENCH_VIDEO_IMAGE");
    return p != nullptr ? p : "video_bench.img";
}

void put_be32(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

void make_video_image(const std::string &path, uint64_t size)
{
    uint64_t x = 0x2545F4914F6CDD1Dull;
    benchimage::make_image(path, size, [&](uint64_t n, std::vector<uint8_t> &mib) {
        benchimage::random_bytes(x, mib.data(), mib.size());
        // The program stream: MPEG-1 packs with a running clock, each with one video
        // packet filling its 2 KiB.
        for (uint32_t at = 0; at < 256 * 1024; at += 2048) {
            static const uint8_t pack[] = {0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x07, 0x12, 0x35, 0x80, 0x1B, 0x91};
            memcpy(&mib[at], pack, sizeof(pack));
            mib[at + 7] = static_cast<uint8_t>(n);
            mib[at + 8] = static_cast<uint8_t>((at >> 10) | 1);
            static const uint8_t packet[] = {0x00, 0x00, 0x01, 0xE0};
            memcpy(&mib[at + 12], packet, sizeof(packet));
            mib[at + 16] = static_cast<uint8_t>((2048 - 18) >> 8);
            mib[at + 17] = static_cast<uint8_t>(2048 - 18);
        }
        // The movie: its head, then media data over the rest of its 256 KiB.
        uint8_t *movie = &mib[256 * 1024];
        put_be32(movie, 24);
        memcpy(movie + 4, "ftypisom\0\0\x02\0isomiso2", 20);
        put_be32(movie + 24, 8);
        memcpy(movie + 28, "free", 4);
        put_be32(movie + 32, 256 * 1024 - 32);
        memcpy(movie + 36, "mdat", 4);
    });
}

struct Image {
    std::string path = image_path();
    disk_dev_t disk{};
    part_rec_t part{};
    double cat_rate = 0;

    Image()
    {
        make_video_image(path, image_size);
        benchimage::open_image_disk(path, image_size, &disk);
        part.part_size = image_size;
        cat_rate = benchimage::cat_bytes_per_second(path, image_size);
    }
};

void BM_full_table_video_image(benchmark::State &state)
{
    static Image img;
    static std::vector<format_enable_t> list = [] {
        std::vector<format_enable_t> l(format_enable_list, format_enable_list + FORMAT_TABLE_SIZE + 1);
        format_enable_reset_defaults(l.data());
        return l;
    }();
    const uint32_t bs = static_cast<uint32_t>(state.range(0));
    scan_params.disk = &img.disk;
    scan_params.partition = &img.part;
    scan_options = scan_options_t{1, 0, 0, 0, 0, 0, list.data()};
    run_control_reset(&scan_params);
    double seconds = 0;
    uint32_t found = 0;
    for (auto _ : state) {
        const benchloop::loop_run_t run =
            benchloop::sector_loop_once(state, list.data(), &img.disk, &img.part, bs, image_size);
        seconds += run.seconds;
        found = run.found;
    }
    const double rate = static_cast<double>(image_size) / seconds;
    state.SetBytesProcessed(static_cast<int64_t>(image_size));
    state.counters["GB_s"] = rate / 1e9;
    state.counters["cat_GB_s"] = img.cat_rate / 1e9;
    state.counters["x_cat"] = img.cat_rate > 0 ? rate / img.cat_rate : 0;
    state.counters["files"] = found;
}

BENCHMARK(BM_full_table_video_image)->Arg(4096)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
