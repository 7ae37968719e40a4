// The sector loop with the whole format table at 4 KiB blocks, with and without the
// ZIP, compound-document and PDF modules, over two images held in memory:
// - "mixed": every MiB holds 512 KiB of random bytes and 512 KiB of zeros, as the
//   carving-pass benchmark's image;
// - "documents": the document fixtures (archives, office files, PDFs) one after the
//   other at 4 KiB steps, random bytes between them, so the header checks and the end
//   scans of these modules run on most blocks.
// RECOVERY_BENCH_GIB sets the images' size (default 1). One run each.
//
// Counters: GB_s is the loop's speed, files the files found; the "without" runs switch
// the three modules off, so their difference is what these modules cost.
#include "file_recovery/formats/format_modules.h"

#include "bench_sector_loop.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <random>
#include <string>
#include <vector>

namespace {

uint64_t image_size()
{
    const char *g = getenv("RECOVERY_BENCH_GIB");
    const uint64_t gib = g != nullptr ? strtoull(g, nullptr, 10) : 1;
    return (gib != 0 ? gib : 1) << 30;
}

std::vector<std::vector<uint8_t>> documents()
{
    const std::string dir = std::string(RECOVERY_BENCH_SOURCE_DIR) + "/../tests/fixtures/documents";
    std::vector<std::vector<uint8_t>> out;
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) {
        perror(dir.c_str());
        exit(1);
    }
    while (dirent *e = readdir(d))
        if (strstr(e->d_name, ".gz") != nullptr)
            out.push_back(benchimage::read_fixture(dir + "/" + e->d_name));
    closedir(d);
    return out;
}

std::vector<uint8_t> make_image(bool with_documents)
{
    const uint64_t size = image_size();
    std::vector<uint8_t> image(size, 0);
    std::mt19937_64 random(11);
    auto fill_random = [&](uint64_t from, uint64_t to) {
        for (uint64_t at = from; at + 8 <= to; at += 8) {
            const uint64_t x = random();
            memcpy(&image[at], &x, 8);
        }
    };
    if (!with_documents) {
        for (uint64_t at = 0; at < size; at += 1 << 20)
            fill_random(at, at + (1 << 19));
        return image;
    }
    const std::vector<std::vector<uint8_t>> docs = documents();
    uint64_t at = 0;
    for (size_t k = 0; at < size; k++) {
        const std::vector<uint8_t> &doc = docs[k % docs.size()];
        const uint64_t end = at + doc.size();
        if (end > size)
            break;
        memcpy(&image[at], doc.data(), doc.size());
        // Random bytes to the next 4 KiB step, then one block more.
        const uint64_t next = (end + 4095) / 4096 * 4096 + 4096;
        fill_random(end, next < size ? next : size);
        at = next;
    }
    return image;
}

struct MemImage {
    std::vector<uint8_t> bytes;
    benchloop::loop_image_t loop;
};

int32_t mem_pread(disk_dev_t *disk, void *buffer, uint32_t count, uint64_t offset)
{
    const auto *img = static_cast<const MemImage *>(disk->data);
    const uint64_t size = img->bytes.size();
    const uint64_t n = offset < size ? std::min<uint64_t>(count, size - offset) : 0;
    memcpy(buffer, img->bytes.data() + offset, n);
    memset(static_cast<uint8_t *>(buffer) + n, 0, count - n);
    return static_cast<int32_t>(count);
}

MemImage &image(bool with_documents)
{
    static MemImage images[2];
    MemImage &img = images[with_documents ? 1 : 0];
    if (img.bytes.empty()) {
        img.bytes = make_image(with_documents);
        img.loop.size = img.bytes.size();
        img.loop.disk.data = &img;
        img.loop.disk.pread = mem_pread;
        img.loop.disk.sector_size = 512;
        img.loop.disk.disk_size = img.bytes.size();
        img.loop.disk.real_size = img.bytes.size();
        img.loop.part.part_size = img.bytes.size();
    }
    return img;
}

// range(0): 1 the documents image, 0 the mixed one; range(1): 1 with the three modules.
void BM_sector_loop(benchmark::State &state)
{
    MemImage &img = image(state.range(0) != 0);
    std::vector<format_enable_t> list = benchloop::default_formats();
    if (state.range(1) == 0)
        for (format_enable_t &e : list)
            if (e.descriptor == &format_zip || e.descriptor == &format_doc || e.descriptor == &format_pdf)
                e.enabled = 0;
    benchloop::time_sector_loop(state, list.data(), img.loop, 4096);
}

BENCHMARK(BM_sector_loop)
    ->ArgNames({"documents", "modules"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
