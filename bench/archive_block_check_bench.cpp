// The archive and image block checks over a long file in progress, one call per block
// with the previous and the new block, against no check at all: what following such a
// file adds to the pass. Random data: footers and end markers are looked for but never
// found, so every byte of every block is searched.
#include "file_recovery/carve/carved_file.h"
#include "file_recovery/formats/archives.h"
#include "file_recovery/formats/disk_images.h"

#include "bench_image.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A Bacula volume of 64512-byte blocks: the walk's common case.
std::vector<uint8_t> bacula_data(size_t n)
{
    std::vector<uint8_t> d = benchimage::random_buffer(n, 32);
    for (size_t at = 0; at + 64512 <= n; at += 64512) {
        const uint8_t head[] = {0, 0, 0, 0, 0, 0, 0xFC, 0x00, 0, 0, 0, 0, 'B', 'B', '0', '2'};
        memcpy(d.data() + at, head, sizeof(head));
    }
    return d;
}

void run_checks(benchmark::State &state, block_check_t check, const std::vector<uint8_t> &data)
{
    const uint32_t bs = static_cast<uint32_t>(state.range(0));
    auto *file = static_cast<carved_file_t *>(calloc(1, sizeof(carved_file_t)));
    carved_file_reset(file);
    file->blocksize = bs;
    uint64_t bytes = 0;
    for (auto _ : state) {
        file->size = bs;
        file->expected_size = 0;
        for (uint64_t at = bs; at + bs <= data.size(); at += bs) {
            const int r = check != nullptr ? check(data.data() + at - bs, 2 * bs, file) : DC_CONTINUE;
            benchmark::DoNotOptimize(r);
            file->size += bs;
            bytes += bs;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    free(file);
}

const std::vector<uint8_t> &random_64m()
{
    static const std::vector<uint8_t> d = benchimage::random_buffer(64u << 20, 32);
    return d;
}

void BM_NoCheck(benchmark::State &state)
{
    run_checks(state, nullptr, random_64m());
}
void BM_XzFooters(benchmark::State &state)
{
    run_checks(state, block_check_xz, random_64m());
}
void BM_RarEndBlock(benchmark::State &state)
{
    run_checks(state, block_check_rar, random_64m());
}
void BM_EncaseSections(benchmark::State &state)
{
    run_checks(state, block_check_e01, random_64m());
}
void BM_BaculaBlocks(benchmark::State &state)
{
    static const std::vector<uint8_t> d = bacula_data(64u << 20);
    run_checks(state, block_check_bac, d);
}
BENCHMARK(BM_NoCheck)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XzFooters)->Arg(512)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RarEndBlock)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncaseSections)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaculaBlocks)->Arg(4096)->Unit(benchmark::kMillisecond);

} // namespace
