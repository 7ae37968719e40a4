// The sector loop with the whole format table over 1 GiB holding one FITS file of
// about a thousand 1 MiB units (a primary unit, then extensions), which the FITS
// block check follows to the image's end, beside the same image with the file's first
// byte changed so that nothing is in progress; at 512-byte and 4 KiB blocks, one run
// each.
//
// Counters: GB_s the loop's speed, x_cat its ratio to cat's, files the files found.
// The cost of following the file is the ratio of the two images' speeds.
#include "bench_sector_loop.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const uint64_t image_size = 1ull << 30;
const uint64_t unit_size = 2880 * 364; // header record and data, about 1 MiB

// A header record: its cards, "END", spaces.
std::vector<uint8_t> fits_header(bool primary)
{
    std::string h;
    auto card = [&](const std::string &text) {
        std::string c = text;
        c.resize(80, ' ');
        h += c;
    };
    card(primary ? "SIMPLE  =                    T" : "XTENSION= 'IMAGE   '");
    card("BITPIX  =                    8");
    card("NAXIS   =                    1");
    card("NAXIS1  = " + std::to_string(unit_size - 2880));
    card("END");
    h.resize(2880, ' ');
    return std::vector<uint8_t>(h.begin(), h.end());
}

void make_fits_image(const std::string &path, char first)
{
    const std::vector<uint8_t> primary = fits_header(true);
    const std::vector<uint8_t> extension = fits_header(false);
    uint64_t x = 0x2545F4914F6CDD1Dull;
    benchimage::make_image(path, image_size, [&](uint64_t n, std::vector<uint8_t> &mib) {
        benchimage::random_bytes(x, mib.data(), mib.size());
        // Headers that start in this MiB (or end in it).
        const uint64_t begin = n << 20;
        const uint64_t end = begin + mib.size();
        for (uint64_t u = begin / unit_size * unit_size; u < end; u += unit_size) {
            const std::vector<uint8_t> &h = u == 0 ? primary : extension;
            for (uint64_t i = 0; i < h.size(); i++)
                if (u + i >= begin && u + i < end)
                    mib[u + i - begin] = h[i];
        }
        if (n == 0)
            mib[0] = static_cast<uint8_t>(first);
    });
}

benchloop::loop_image_t fits_image(const std::string &path, char first)
{
    benchloop::loop_image_t img;
    benchloop::open_loop_image(&img, path, image_size,
                               [first](const std::string &p, uint64_t) { make_fits_image(p, first); });
    return img;
}

benchloop::loop_image_t &followed()
{
    static benchloop::loop_image_t img = fits_image("fits_followed_bench.img", 'S');
    return img;
}

benchloop::loop_image_t &nothing()
{
    static benchloop::loop_image_t img = fits_image("fits_nothing_bench.img", 'X');
    return img;
}

void run_loop(benchmark::State &state, benchloop::loop_image_t &img)
{
    static std::vector<format_enable_t> list = benchloop::default_formats();
    benchloop::time_sector_loop(state, list.data(), img, static_cast<uint32_t>(state.range(0)));
}

void BM_fits_followed(benchmark::State &state)
{
    run_loop(state, followed());
}

void BM_fits_nothing_in_progress(benchmark::State &state)
{
    run_loop(state, nothing());
}

BENCHMARK(BM_fits_nothing_in_progress)->Arg(512)->Arg(4096)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fits_followed)->Arg(512)->Arg(4096)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
