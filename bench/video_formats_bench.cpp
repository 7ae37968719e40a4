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

void BM_full_table_video_image(benchmark::State &state)
{
    static benchloop::loop_image_t img;
    if (img.size == 0)
        benchloop::open_loop_image(&img, image_path(), image_size, make_video_image);
    static std::vector<format_enable_t> list = benchloop::default_formats();
    benchloop::time_sector_loop(state, list.data(), img, static_cast<uint32_t>(state.range(0)));
}

BENCHMARK(BM_full_table_video_image)->Arg(4096)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
