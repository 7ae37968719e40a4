// The JPEG block checks over a picture's entropy-coded data, the module's hottest path
// while a picture is carved: one call per block with the previous and the new block.
#include "file_recovery/carve/carved_file.h"
#include "file_recovery/formats/jpg.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace {

// Scan data as an encoder leaves it: random bytes, every 0xFF followed by a stuffed 0x00.
std::vector<uint8_t> scan_data(size_t n)
{
    std::mt19937 random(5);
    std::vector<uint8_t> d;
    while (d.size() < n) {
        const uint8_t b = static_cast<uint8_t>(random());
        d.push_back(b);
        if (b == 0xFF)
            d.push_back(0x00);
    }
    d.resize(n);
    if (d[n - 1] == 0xFF)
        d[n - 1] = 0x12;
    return d;
}

void BM_ScanDataStage(benchmark::State &state)
{
    const uint32_t bs = static_cast<uint32_t>(state.range(0));
    const std::vector<uint8_t> data = scan_data(64u << 20);
    auto *file = static_cast<carved_file_t *>(calloc(1, sizeof(carved_file_t)));
    carved_file_reset(file);
    file->blocksize = bs;
    uint64_t bytes = 0;
    for (auto _ : state) {
        // A fresh picture whose scan data starts at offset 2.
        file->size = 0;
        file->expected_size = 2;
        file->block_check = block_check_jpg2;
        for (uint64_t at = bs; at + bs <= data.size(); at += bs) {
            const int r = file->block_check(data.data() + at - bs, 2 * bs, file);
            benchmark::DoNotOptimize(r);
            file->size += bs;
            bytes += bs;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    free(file);
}
BENCHMARK(BM_ScanDataStage)->Arg(512)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);

} // namespace
