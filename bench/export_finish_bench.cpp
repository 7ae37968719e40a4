// Export of 1000 carved files with and without their finishing, in one run: the same
// found records written by write_carved_file from a page-cached image into tmpfs, once
// with the format's final check (the TIFF IFD walk, then the cut) and once with the
// callbacks cleared. Every file is a TIFF laid out as libtiff writes one (header, one
// strip, the IFD, its values) whose carved size runs 8 KiB into the bytes after it, so
// every finished file is cut: the dearest case. Two sizes: 64 KiB carved files, where
// the cost per file shows most, and 1 MiB ones, the size of a photo.
//
// The images (export_finish_<KiB>.img, 1000 files each) are made once in
// RECOVERY_BENCH_DIR (default: the working directory); the exports go to /dev/shm and
// are removed between iterations, outside the timing. Counters: files_s (files
// exported a second), MB_s (carved bytes a second).
#include "file_recovery/carve/file_writer.h"
#include "file_recovery/carve/scan_params.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/tiff.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const unsigned kFiles = 1000;
const uint64_t kTail = 8192; // carved bytes after each TIFF's end

struct Image {
    const uint8_t *data = nullptr;
    uint64_t size = 0;
};

void put16(std::vector<uint8_t> &b, size_t at, uint16_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
    put16(b, at, static_cast<uint16_t>(v));
    put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

// One carved file: a little-endian RGB TIFF of stride - kTail bytes, then bytes that
// no TIFF references.
std::vector<uint8_t> carved_tiff(uint64_t stride)
{
    std::vector<uint8_t> b(stride);
    for (size_t i = 0; i < b.size(); i++)
        b[i] = static_cast<uint8_t>(i * 131 + 7);
    const uint32_t entries = 8;
    const uint32_t tiff_size = static_cast<uint32_t>(stride - kTail);
    const uint32_t values = tiff_size - 6;                   // BitsPerSample: 3 SHORTs, last
    const uint32_t ifd = values - (2 + 12 * entries + 4);    // the IFD before them
    const uint32_t strip = ifd - 8;                          // the strip fills the rest
    memcpy(b.data(), "II*\0", 4);
    put32(b, 4, ifd);
    put16(b, ifd, static_cast<uint16_t>(entries));
    const uint32_t e[entries][4] = {
        {256, 4, 1, strip / 3}, {257, 4, 1, 1},  {258, 3, 3, values}, {259, 3, 1, 1},
        {262, 3, 1, 2},         {273, 4, 1, 8},  {277, 3, 1, 3},      {279, 4, 1, strip},
    };
    for (uint32_t k = 0; k < entries; k++) {
        const size_t at = ifd + 2 + 12 * k;
        put16(b, at, static_cast<uint16_t>(e[k][0]));
        put16(b, at + 2, static_cast<uint16_t>(e[k][1]));
        put32(b, at + 4, e[k][2]);
        put32(b, at + 8, e[k][3]);
    }
    put32(b, ifd + 2 + 12 * entries, 0);
    for (uint32_t i = 0; i < 3; i++)
        put16(b, values + 2 * i, 8);
    return b;
}

// The image of 1000 carved files of that size, made once and mapped: the page cache
// holds it after that.
const Image &image(uint64_t stride)
{
    static std::map<uint64_t, Image> images;
    auto it = images.find(stride);
    if (it != images.end())
        return it->second;
    const char *dir = getenv("RECOVERY_BENCH_DIR");
    const std::string path = std::string(dir != nullptr && *dir != '\0' ? dir : ".") + "/export_finish_" +
                             std::to_string(stride / 1024) + ".img";
    const uint64_t size = kFiles * stride;
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || static_cast<uint64_t>(st.st_size) != size) {
        const std::vector<uint8_t> file = carved_tiff(stride);
        FILE *out = fopen(path.c_str(), "wb");
        for (unsigned k = 0; k < kFiles && out != nullptr; k++)
            fwrite(file.data(), 1, file.size(), out);
        if (out == nullptr || fclose(out) != 0) {
            perror(path.c_str());
            exit(1);
        }
    }
    const int fd = open(path.c_str(), O_RDONLY);
    void *map = fd >= 0 ? mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (map == MAP_FAILED) {
        perror(path.c_str());
        exit(1);
    }
    close(fd);
    return images[stride] = Image{static_cast<const uint8_t *>(map), size};
}

const Image *g_image;

int32_t image_pread(disk_dev_t *, void *buffer, uint32_t count, uint64_t offset)
{
    if (offset >= g_image->size)
        return -1;
    const uint64_t n = count < g_image->size - offset ? count : g_image->size - offset;
    memcpy(buffer, g_image->data + offset, n);
    return static_cast<int32_t>(n);
}

void BM_export(benchmark::State &state)
{
    const bool finishing = state.range(0) != 0;
    const uint64_t stride = static_cast<uint64_t>(state.range(1)) * 1024;
    g_image = &image(stride);
    disk_dev_t disk{};
    disk.pread = image_pread;
    disk.disk_size = g_image->size;
    disk.real_size = g_image->size;
    disk.sector_size = 512;
    part_rec_t part{};
    part.part_size = g_image->size;
    std::vector<carved_file_t> files(kFiles);
    for (unsigned k = 0; k < kFiles; k++) {
        carved_file_t &f = files[k];
        carved_file_reset(&f);
        snprintf(f.name, sizeof(f.name), "%07u.tif", static_cast<unsigned>(k * stride / 512));
        f.extension = "tif";
        f.descriptor = &format_tif;
        f.location.start = k * stride;
        f.size = stride;
        f.final_check = finishing ? final_check_tiff : nullptr;
    }
    const std::string root = "/dev/shm/export_finish_bench_" + std::to_string(getpid());
    scan_params.disk = &disk;
    scan_params.partition = &part;
    scan_params.blocksize = 4096;
    scan_params.output_folder = const_cast<char *>(root.c_str());
    for (auto _ : state) {
        for (const carved_file_t &f : files)
            if (write_carved_file(&scan_params, "C 深度扫描结果/图像/tif", &f) != 0)
                state.SkipWithError("export failed");
        state.PauseTiming();
        if (finishing && std::filesystem::file_size(root + "/C 深度扫描结果/图像/tif/0000000.tif") != stride - kTail)
            state.SkipWithError("not cut");
        std::filesystem::remove_all(root);
        state.ResumeTiming();
    }
    scan_params.disk = nullptr;
    scan_params.partition = nullptr;
    scan_params.output_folder = nullptr;
    state.counters["files_s"] = benchmark::Counter(static_cast<double>(kFiles) * state.iterations(),
                                                   benchmark::Counter::kIsRate);
    state.counters["MB_s"] = benchmark::Counter(static_cast<double>(kFiles * stride) * state.iterations() / 1e6,
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_export)
    ->ArgNames({"finishing", "KiB"})
    ->ArgsProduct({{0, 1}, {64, 1024}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
