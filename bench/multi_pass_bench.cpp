// The multi-pass driver writing every file of a page-cached image into tmpfs, beside
// `cp` of the same image into the same folder in the same run; and the fragment
// search over split pictures.
//
// The image (RECOVERY_BENCH_IMAGE, default "multi_pass_bench.img" in the working
// directory; 1 GiB) is made once: 1000 slots of 1 MiB, each holding one WAV file of
// 1 MiB less 4 KiB (the fixture sound's header, sizes set, PCM samples), then zeros.
// The outputs go to RECOVERY_BENCH_OUT (default /dev/shm/multi_pass_bench).
//
// Counters: GB_s the bytes of the image per second, x_cp the driver's speed over
// cp's (1 is as fast as cp; the target is 0.5 or more), files the files written.
// BM_fragment_search: 50 pictures of the media fixtures, each split after its third
// 512-byte block by one foreign block, in memory; files, reads and trials.
#include "file_recovery/carve/found_file_list.h"
#include "file_recovery/carve/multi_pass.h"
#include "file_recovery/carve/scan_params.h"
#include "file_recovery/carve/search_space.h"
#include "file_recovery/carve/session_file.h"
#include "file_recovery/disk/log.h"
#include "file_recovery/formats/format_table.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const uint64_t slot = 1 << 20;
const uint64_t slots = 1000;

std::string env_or(const char *name, const char *fallback)
{
    const char *v = getenv(name);
    return v != nullptr && *v != '\0' ? v : fallback;
}

std::vector<uint8_t> media(const char *name)
{
    const std::string path = std::string(RECOVERY_BENCH_SOURCE_DIR) + "/../tests/fixtures/media/" + name;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.empty()) {
        fprintf(stderr, "can't read %s\n", path.c_str());
        exit(1);
    }
    return b;
}

void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void make_image(const std::string &path)
{
    struct stat st;
    // The image is reused only when its size is exactly 1000 slots of 1 MiB (1,048,576,000 bytes);
    // its content is not checked, so any file of that size is taken as is.
    if (stat(path.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_size) == slot * slots)
        return;
    const std::vector<uint8_t> wav = media("sound.wav");
    std::vector<uint8_t> buffer(slot, 0);
    // Each WAV file is 1 MiB less 4 KiB: 1,048,576 - 4096 = 1,044,480 bytes; the last 4096 bytes
    // of every slot stay zero from the buffer's initial fill.
    const uint32_t file_size = static_cast<uint32_t>(slot - 4096);
    // Only the fixture's first 44 bytes are kept, and the two sizes are patched at offsets 4 and
    // 40, which expects the fixture's header in that 44-byte layout.
    memcpy(buffer.data(), wav.data(), 44);
    // The size at offset 4 becomes 1,044,472 (file size less 8), and the size at offset 40 becomes
    // 1,044,436 (file size less the 44-byte header).
    put32(buffer.data() + 4, file_size - 8);
    put32(buffer.data() + 40, file_size - 44);
    // A fixed seed makes every image written by this code byte-for-byte the same.
    std::mt19937 r(1);
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr) {
        perror(path.c_str());
        exit(1);
    }
    for (uint64_t s = 0; s < slots; s++) {
        // Fills 261,109 words per slot (offsets 44 to 1,044,476), so each slot gets fresh samples
        // under the same header and the zeros past the file end are never touched.
        for (uint32_t i = 44; i + 4 <= file_size; i += 4)
            put32(buffer.data() + i, r());
        if (fwrite(buffer.data(), 1, buffer.size(), f) != buffer.size()) {
            perror("fwrite");
            exit(1);
        }
    }
    fclose(f);
}

// Reads come from bytes when it is non-null, and from fd otherwise; reads counts every call on
// either path.
struct counted_disk_t {
    int fd;
    const std::vector<uint8_t> *bytes;
    uint64_t reads;
};

int32_t counted_pread(disk_dev_t *disk, void *buffer, uint32_t count, uint64_t offset)
{
    auto *d = static_cast<counted_disk_t *>(disk->data);
    d->reads++;
    if (d->bytes != nullptr) {
        const uint64_t size = d->bytes->size();
        // An offset past the end gives n = 0; the rest of the buffer is zeroed, so the caller
        // always gets count defined bytes, while the return value still reports the short count.
        const uint64_t n = offset >= size ? 0 : std::min<uint64_t>(count, size - offset);
        memcpy(buffer, d->bytes->data() + offset, n);
        memset(static_cast<uint8_t *>(buffer) + n, 0, count - n);
        return static_cast<int32_t>(n);
    }
    ssize_t n = pread(d->fd, buffer, count, static_cast<off_t>(offset));
    // A pread error becomes -1; a short read is returned as its byte count, without zero-filling.
    return n < 0 ? -1 : static_cast<int32_t>(n);
}

// One run of the driver over the disk into out; returns the files written.
uint32_t run_driver(disk_dev_t *disk, const std::string &out, uint32_t blocksize, int32_t paranoid,
                    std::vector<format_enable_t> &enable)
{
    part_rec_t part{};
    part.part_size = disk->disk_size;
    part.arch = disk->arch;
    // output_folder points into base, so base must outlive run_passes; the pointer is cleared
    // before base goes out of scope.
    std::string base = out + "/out";
    scan_params.disk = disk;
    scan_params.partition = &part;
    scan_params.blocksize = blocksize;
    scan_params.offset.store(SCAN_OFFSET_UNSET);
    scan_params.command_cursor = nullptr;
    scan_params.output_folder = base.data();
    // The shared run-control state is reset on every call, because scan_params is global and
    // reused across iterations and benchmarks.
    run_control_reset(&scan_params);
    // The options keep a pointer into enable, which must stay alive and unmoved until run_passes
    // returns.
    scan_options = scan_options_t{paranoid, 0, 0, 0, 0, 0, enable.data()};
    run_passes(&scan_params, &scan_options, &list_search_space);
    scan_params.output_folder = nullptr;
    return scan_params.file_count;
}

std::vector<format_enable_t> table_with(const std::vector<std::string> &only)
{
    // The copy of FORMAT_TABLE_SIZE + 1 entries gives each benchmark a table of its own, so
    // resetting or editing it leaves format_enable_list as it was.
    std::vector<format_enable_t> enable(format_enable_list, format_enable_list + FORMAT_TABLE_SIZE + 1);
    format_enable_reset_defaults(enable.data());
    // An empty list keeps the defaults; otherwise each entry with a descriptor is enabled only
    // when its extension is in the list, and all others are disabled.
    if (!only.empty())
        for (format_enable_t &e : enable)
            if (e.descriptor != nullptr)
                e.enabled = std::find(only.begin(), only.end(), e.descriptor->extension) != only.end();
    return enable;
}

double seconds_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// BM_cp sets this and BM_run_passes reads it, so x_cp is 0 unless BM_cp ran earlier in the same
// process.
double g_cp_seconds = 0;

void BM_cp(benchmark::State &state)
{
    const std::string image = env_or("RECOVERY_BENCH_IMAGE", "multi_pass_bench.img");
    const std::string out = env_or("RECOVERY_BENCH_OUT", "/dev/shm/multi_pass_bench");
    make_image(image);
    std::filesystem::create_directories(out);
    double seconds = 0;
    for (auto _ : state) {
        std::filesystem::remove(out + "/copy.img");
        auto t0 = std::chrono::steady_clock::now();
        // The timed span includes starting the shell; the old copy is removed before the clock
        // starts, so the run always writes a new file.
        if (system(("cp '" + image + "' '" + out + "/copy.img'").c_str()) != 0)
            state.SkipWithError("cp failed");
        seconds += seconds_since(t0);
        std::filesystem::remove(out + "/copy.img");
    }
    // This is the mean seconds per iteration; GB_s divides the 1,048,576,000 image bytes by it.
    g_cp_seconds = seconds / static_cast<double>(state.iterations());
    state.counters["GB_s"] = static_cast<double>(slot * slots) / g_cp_seconds / 1e9;
}

void BM_run_passes(benchmark::State &state)
{
    const std::string image = env_or("RECOVERY_BENCH_IMAGE", "multi_pass_bench.img");
    const std::string out = env_or("RECOVERY_BENCH_OUT", "/dev/shm/multi_pass_bench");
    make_image(image);
    counted_disk_t d{open(image.c_str(), O_RDONLY), nullptr, 0};
    disk_dev_t disk{};
    disk.data = &d;
    disk.pread = counted_pread;
    disk.sector_size = 512;
    disk.disk_size = disk.real_size = slot * slots;
    std::vector<format_enable_t> enable = table_with({});
    // This changes the working directory of the whole process, which affects every later relative
    // path.
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    uint32_t files = 0;
    double seconds = 0;
    for (auto _ : state) {
        // Old outputs are cleared outside the timing, so each run writes into an empty folder.
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        auto t0 = std::chrono::steady_clock::now();
        files = run_driver(&disk, out, 4096, 1, enable);
        seconds += seconds_since(t0);
        std::filesystem::remove_all(out);
    }
    close(d.fd);
    const double per_run = seconds / static_cast<double>(state.iterations());
    state.counters["GB_s"] = static_cast<double>(slot * slots) / per_run / 1e9;
    // For example, cp taking 0.5 s and the driver taking 1 s gives x_cp = 0.5.
    state.counters["x_cp"] = g_cp_seconds > 0 ? g_cp_seconds / per_run : 0;
    state.counters["files"] = files;
}

void BM_fragment_search(benchmark::State &state)
{
    const char *names[] = {"jpeg-baseline.jpg", "jpeg-exif.jpg", "jpeg-restart.jpg", "jpeg-exif-xmp.jpg"};
    const uint32_t bs = 512;
    std::vector<uint8_t> bytes;
    std::mt19937 r(7);
    for (uint32_t i = 0; i < 50; i++) {
        const std::vector<uint8_t> jpg = media(names[i % 4]);
        // Rounds up to a whole block after at least 8 blocks of zeros: from 1000 bytes, (1000 +
        // 4096 + 511) / 512 * 512 = 5120, so every picture starts on a 512-byte boundary.
        bytes.resize((bytes.size() + 8 * bs + bs - 1) / bs * bs, 0);
        // This takes the first 3 blocks (1536 bytes) of the picture, so each fixture must be at
        // least that long.
        bytes.insert(bytes.end(), jpg.begin(), jpg.begin() + 3 * bs);
        std::vector<uint8_t> foreign(bs);
        for (uint8_t &b : foreign)
            b = static_cast<uint8_t>(r() % 255);
        foreign[100] = 0xFF;
        foreign[101] = 0x12;
        bytes.insert(bytes.end(), foreign.begin(), foreign.end());
        bytes.insert(bytes.end(), jpg.begin() + 3 * bs, jpg.end());
    }
    // A trailing gap of at least 8 zero blocks follows the last picture.
    bytes.resize((bytes.size() + 8 * bs + bs - 1) / bs * bs, 0);
    counted_disk_t d{-1, &bytes, 0};
    disk_dev_t disk{};
    disk.data = &d;
    disk.pread = counted_pread;
    disk.sector_size = 512;
    disk.disk_size = disk.real_size = bytes.size();
    std::vector<format_enable_t> enable = table_with({"jpg"});
    const std::string out = env_or("RECOVERY_BENCH_OUT", "/dev/shm/multi_pass_bench") + "-bf";
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    uint32_t files = 0;
    for (auto _ : state) {
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        // Resetting here makes the reads counter cover the last iteration only.
        d.reads = 0;
        files = run_driver(&disk, out, bs, 2, enable);
    }
    std::filesystem::remove_all(out);
    state.counters["files"] = files;
    state.counters["reads"] = static_cast<double>(d.reads);
    state.counters["MiB"] = static_cast<double>(bytes.size()) / (1 << 20);
}

} // namespace

// BM_cp is registered first, so under the default order g_cp_seconds is ready when BM_run_passes
// reports x_cp.
BENCHMARK(BM_cp)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_run_passes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_fragment_search)->Unit(benchmark::kMillisecond)->Iterations(3);
