// The walks that find where a file without a length field ends, over a long file of
// each kind, one call per block with the previous and the new block, against no check
// at all (such files had none before): what following them adds to the pass. gzip is
// inflated (text-like data, random data stored by deflate, and zeros, the most output
// per input byte); bzip2's markers are searched bit by bit (random data: none is
// there); a tar archive is walked header to header; FLAC's frames are searched for
// the last one (random data: it never comes); SQLite's end is its page count.
#include "file_recovery/carve/carved_file.h"
#include "file_recovery/formats/archives.h"
#include "file_recovery/formats/audio.h"
#include "file_recovery/formats/databases.h"

#include "bench_image.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

const size_t data_size = 64u << 20;

std::vector<uint8_t> random_data(size_t n, uint32_t seed = 41)
{
    return benchimage::random_buffer(n, seed);
}

std::vector<uint8_t> words_data(size_t n)
{
    static const char *words[] = {"harbour ", "tide ", "anchor ", "quay ", "ferry ", "gull ", "rope ", "sail ",
                                  "beacon ", "pier ", "dock ", "crane ", "cargo ", "mist\n"};
    std::mt19937 random(41);
    std::vector<uint8_t> d;
    d.reserve(n + 16);
    while (d.size() < n) {
        const char *w = words[random() % 14];
        d.insert(d.end(), w, w + strlen(w));
    }
    d.resize(n);
    return d;
}

// data as one gzip member (zlib's default level).
std::vector<uint8_t> gzipped(const std::vector<uint8_t> &data)
{
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out(deflateBound(&z, data.size()));
    z.next_in = const_cast<uint8_t *>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A tar archive of members of 1 to 64 KiB (random data) up to about n bytes.
std::vector<uint8_t> tar_data(size_t n)
{
    std::mt19937 random(41);
    std::vector<uint8_t> d;
    for (int i = 0; d.size() < n; i++) {
        uint8_t h[512] = {};
        snprintf(reinterpret_cast<char *>(h), 100, "member%06d", i);
        const size_t size = 1024 + random() % 65536;
        snprintf(reinterpret_cast<char *>(h) + 100, 8, "0000644");
        snprintf(reinterpret_cast<char *>(h) + 124, 12, "%011zo", size);
        memcpy(h + 156, "0", 1);
        memcpy(h + 257, "ustar\0" "00", 8);
        memset(h + 148, ' ', 8);
        unsigned sum = 0;
        for (uint8_t b : h)
            sum += b;
        snprintf(reinterpret_cast<char *>(h) + 148, 8, "%06o", sum);
        d.insert(d.end(), h, h + 512);
        const std::vector<uint8_t> body = random_data((size + 511) / 512 * 512, static_cast<uint32_t>(i));
        d.insert(d.end(), body.begin(), body.end());
    }
    d.resize(d.size() + 10240, 0);
    return d;
}

// The file's data with one zero block before it (the previous half of the first
// window) and zeros after its last block.
struct file_data_t {
    std::vector<uint8_t> bytes;
    size_t size;
};
file_data_t padded(const std::vector<uint8_t> &data, uint32_t bs)
{
    file_data_t f{std::vector<uint8_t>(bs, 0), data.size()};
    f.bytes.insert(f.bytes.end(), data.begin(), data.end());
    f.bytes.resize(bs + (data.size() + bs - 1) / bs * bs, 0);
    return f;
}

// Header check on the file's start, then its block check block by block to the end.
void run_walk(benchmark::State &state, header_check_t check, const std::vector<uint8_t> &data)
{
    const uint32_t bs = static_cast<uint32_t>(state.range(0));
    const file_data_t f = padded(data, bs);
    std::vector<uint8_t> head(data.begin(), data.begin() + static_cast<long>(std::min<size_t>(data.size(), 65536)));
    head.resize(65536, 0);
    auto *in_progress = static_cast<carved_file_t *>(calloc(1, sizeof(carved_file_t)));
    auto *file = static_cast<carved_file_t *>(calloc(1, sizeof(carved_file_t)));
    carved_file_reset(in_progress);
    uint64_t bytes = 0;
    int ended = 0;
    for (auto _ : state) {
        file->blocksize = bs;
        if (check != nullptr && check(head.data(), 65536, 0, in_progress, file) != 1) {
            state.SkipWithError("not recognised");
            break;
        }
        file->size = 0;
        for (uint64_t at = bs; at < f.bytes.size(); at += bs) {
            const int r = file->block_check != nullptr ? file->block_check(f.bytes.data() + at - bs, 2 * bs, file)
                                                       : DC_CONTINUE;
            file->size += bs;
            bytes += bs;
            if (r != DC_CONTINUE) {
                ended++;
                break;
            }
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["ended"] = ended;
    free(file);
    free(in_progress);
}

const std::vector<uint8_t> &gz_words()
{
    static const std::vector<uint8_t> d = gzipped(words_data(3 * data_size));
    return d;
}
const std::vector<uint8_t> &gz_random()
{
    static const std::vector<uint8_t> d = gzipped(random_data(data_size));
    return d;
}
const std::vector<uint8_t> &gz_zeros()
{
    static const std::vector<uint8_t> d = gzipped(std::vector<uint8_t>(16 * data_size, 0));
    return d;
}
const std::vector<uint8_t> &bz2_random()
{
    static const std::vector<uint8_t> d = [] {
        std::vector<uint8_t> r = random_data(data_size);
        memcpy(r.data(), "BZh91AY&SY", 10);
        return r;
    }();
    return d;
}
const std::vector<uint8_t> &tar_members()
{
    static const std::vector<uint8_t> d = tar_data(data_size);
    return d;
}
const std::vector<uint8_t> &flac_random()
{
    static const std::vector<uint8_t> d = [] {
        std::vector<uint8_t> r = random_data(data_size);
        // STREAMINFO, last metadata block: 4096-sample blocks, 44.1 kHz, stereo, 16
        // bits, a total of samples no frame header there reaches.
        const uint8_t head[] = {'f', 'L', 'a', 'C', 0x80, 0, 0, 34, 0x10, 0x00, 0x10, 0x00, 0, 0, 0, 0, 0, 0,
                                0x0A, 0xC4, 0x42, 0xF0, 0x7F, 0xFF, 0xFF, 0xFF};
        memcpy(r.data(), head, sizeof(head));
        return r;
    }();
    return d;
}
const std::vector<uint8_t> &sqlite_pages()
{
    static const std::vector<uint8_t> d = [] {
        std::vector<uint8_t> r = random_data(data_size);
        const uint8_t head[] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', 0, 0x10, 0};
        memcpy(r.data(), head, sizeof(head));
        const uint32_t pages = data_size / 4096;
        const uint8_t count[] = {0, 0, 0, 1, uint8_t(pages >> 24), uint8_t(pages >> 16), uint8_t(pages >> 8),
                                 uint8_t(pages)};
        memcpy(r.data() + 24, count, 8);
        memcpy(r.data() + 92, count, 4);
        return r;
    }();
    return d;
}

// No check, as these files had before: the loop's own cost.
void BM_NoCheck(benchmark::State &state)
{
    run_walk(state, nullptr, random_data(data_size));
}
void BM_GzipWordsInflated(benchmark::State &state)
{
    run_walk(state, header_check_gz, gz_words());
}
void BM_GzipRandomInflated(benchmark::State &state)
{
    run_walk(state, header_check_gz, gz_random());
}
void BM_GzipZerosInflated(benchmark::State &state)
{
    run_walk(state, header_check_gz, gz_zeros());
}
void BM_Bzip2MarkerSearch(benchmark::State &state)
{
    run_walk(state, header_check_bz2, bz2_random());
}
void BM_TarMemberWalk(benchmark::State &state)
{
    run_walk(state, header_check_tar, tar_members());
}
void BM_FlacLastFrameSearch(benchmark::State &state)
{
    run_walk(state, header_check_flac, flac_random());
}
void BM_SqlitePageCount(benchmark::State &state)
{
    run_walk(state, header_check_sqlite, sqlite_pages());
}
BENCHMARK(BM_NoCheck)->Arg(512)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GzipWordsInflated)->Arg(512)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GzipRandomInflated)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GzipZerosInflated)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bzip2MarkerSearch)->Arg(512)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TarMemberWalk)->Arg(512)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlacLastFrameSearch)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqlitePageCount)->Arg(4096)->Unit(benchmark::kMillisecond);

} // namespace
