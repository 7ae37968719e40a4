// The header search over zero blocks and random blocks with the benchmarks'
// signature set.
#include "file_recovery/carve/scan_params.h"
#include "file_recovery/carve/search_space.h"
#include "file_recovery/carve/signature_index.h"

#include "bench_signatures.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace benchsigs;

void run(benchmark::State &state, bool random)
{
    const uint32_t bs = 4096;
    const size_t nblocks = 4096; // 16 MiB of blocks, walked round and round
    // One block before the first searched block and 64 KiB after the last, so block i starts at bs
    // + i * bs with bytes on both sides of it.
    std::vector<uint8_t> data(bs + nblocks * bs + 65536, 0);
    if (random) {
        // A fixed seed gives the same random bytes on every run.
        std::mt19937_64 rng(1);
        for (size_t i = 0; i < data.size(); i += 8) {
            uint64_t v = rng();
            memcpy(&data[i], &v, std::min<size_t>(8, data.size() - i));
        }
    }
    format_desc_t desc = g_desc;
    desc.register_signatures = register_bench;
    // A {0, nullptr} entry ends the list of enabled formats.
    format_enable_t list[] = {{1, &desc}, {0, nullptr}};
    format_stat_t *stats = register_enabled_formats(list);
    disk_dev_t disk{};
    disk.sector_size = 512;
    part_rec_t part{};
    scan_params.disk = &disk;
    scan_params.partition = &part;
    scan_params.blocksize = bs;
    carved_file_t file;
    carved_file_reset(&file);
    file.blocksize = bs;
    size_t i = 0;
    for (auto _ : state) {
        int finished;
        search_headers(&file, &scan_params, &scan_options, &data[bs + i * bs], &finished, i * bs);
        benchmark::DoNotOptimize(finished);
        // Wraps after 4096 blocks, so both the pointer and the offset i * bs stay inside the
        // buffer.
        i = (i + 1) % nblocks;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["signatures"] = static_cast<double>(signatures().size());
    // Releases the signature index and the stats array returned by register_enabled_formats.
    signature_index_free();
    free(stats);
}

void BM_search_headers_zero_blocks(benchmark::State &state)
{
    run(state, false);
}
void BM_search_headers_random_blocks(benchmark::State &state)
{
    run(state, true);
}
BENCHMARK(BM_search_headers_zero_blocks);
BENCHMARK(BM_search_headers_random_blocks);

} // namespace
