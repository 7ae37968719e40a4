// A whole scan (ScanThreadProc: partition, listing in mode 3, free-space reduction,
// carving pass) of a FAT32 and an NTFS volume of several GiB with thousands of files,
// each scan in a child process so that its peak memory is its own.
//
// The volumes are made once by make_scan_images.sh (next to this file; needs root and
// FUSE for NTFS) in RECOVERY_BENCH_DIR (default: the working directory):
// RECOVERY_BENCH_GIB GiB each (default 4) with RECOVERY_BENCH_FILES files (default 5000).
// scan_fat32.img and scan_ntfs.img there may also be links to block devices that hold
// such volumes (a loop device over a slower file system, say).
// The formats are the format table's, enabled as by default.
//
// By default the scan reads the image with plain buffered preads: the volumes sit in the
// page cache after the first run, so the figures are the engine's, not a disk's.
// BENCH_BACKEND=1 reads it as the program reads a volume: the image mapped to a letter
// (RECOVERY_VOLUMES), opened by the device back end (unbuffered reads) and wrapped in
// the read cache as the program wraps it, so every read the disk gets is in the figures.
// BENCH_COLD=1 drops the page cache before each scan (needs root), as for a volume read
// the first time (what the default reads then comes from the disk too).
//
// Counters: seconds (wall time of the scan), listing_s (of which the listing), cpu_s (the
// child's processor time, user and system), peak_MiB (the child's peak resident memory),
// listed (files the listing found), found (files carved), GB_s (volume bytes per
// second), device_reads and device_MiB (the reads the engine makes of the disk, below
// the read cache with BENCH_BACKEND, and their bytes), listing_reads (those made until
// the listing ended).
#include "app/recovery_util.h"

#include "file_recovery/carve/found_file_list.h"
#include "file_recovery/disk/disk.h"
#include "file_recovery/disk/disk_cache.h"
#include "file_recovery/tables/part_tables.h"
#include "bench_options.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

std::string env_or(const char *name, const char *fallback)
{
    const char *v = getenv(name);
    return v != nullptr && *v != '\0' ? v : fallback;
}

std::string image_path(const char *kind)
{
    return env_or("RECOVERY_BENCH_DIR", ".") + "/scan_" + kind + ".img";
}

// The bytes of an image file or a block device; 0 when it cannot be opened.
uint64_t volume_size(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return 0;
    const off_t end = lseek(fd, 0, SEEK_END);
    close(fd);
    return end > 0 ? static_cast<uint64_t>(end) : 0;
}

void make_images()
{
    const uint64_t size = std::stoull(env_or("RECOVERY_BENCH_GIB", "4")) << 30;
    if (volume_size(image_path("fat32")) == size && volume_size(image_path("ntfs")) == size)
        return;
    const std::string script = std::string(RECOVERY_BENCH_SOURCE_DIR) + "/make_scan_images.sh";
    const std::string command = "bash '" + script + "' '" + env_or("RECOVERY_BENCH_DIR", ".") + "' " +
                                env_or("RECOVERY_BENCH_GIB", "4") + " " + env_or("RECOVERY_BENCH_FILES", "5000");
    if (system(command.c_str()) != 0) {
        fprintf(stderr, "%s failed\n", command.c_str());
        exit(1);
    }
}

int32_t fd_pread(disk_dev_t *disk, void *buffer, uint32_t count, uint64_t offset)
{
    const ssize_t n = pread(static_cast<int>(reinterpret_cast<intptr_t>(disk->data)), buffer, count,
                            static_cast<off_t>(offset));
    return n < 0 ? -1 : static_cast<int32_t>(n);
}

int32_t fd_pwrite(disk_dev_t *, const void *, uint32_t, uint64_t)
{
    return -1;
}

// The reads the disk under the cache gets (the child's alone: one scan a process).
int32_t (*device_pread)(disk_dev_t *, void *, uint32_t, uint64_t);
std::atomic<uint64_t> device_reads{0}, device_bytes{0};

int32_t counted_pread(disk_dev_t *disk, void *buffer, uint32_t count, uint64_t offset)
{
    device_reads++;
    device_bytes += count;
    return device_pread(disk, buffer, count, offset);
}

struct ScanResult {
    uint64_t listed;
    uint64_t found;
    double listing_seconds; // from the start to the end of the listing
    uint64_t reads;         // device reads
    uint64_t bytes;
    uint64_t listing_reads;
};

// The child's whole scan; its counts go back through the pipe.
[[noreturn]] void scan_in_child(const std::string &path, int out)
{
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        _exit(2);
    disk_dev_t disk{};
    disk.data = reinterpret_cast<void *>(static_cast<intptr_t>(fd));
    disk.disk_size = disk.real_size = volume_size(path);
    disk.sector_size = 512;
    disk.heads_per_cylinder = 255;
    disk.sectors_per_head = 63;
    disk.cylinders = static_cast<uint32_t>(disk.disk_size / (512 * 255 * 63)) + 1;
    disk.pread = fd_pread;
    disk.pwrite = fd_pwrite;
    disk_dev_t *raw = &disk;
    if (env_flag("BENCH_BACKEND")) {
        setenv("RECOVERY_VOLUMES", ("K=" + path).c_str(), 1);
        raw = file_test_availability_win32(0, "\\\\.\\K:", 0);
        if (raw == nullptr)
            _exit(4);
    }
    device_pread = raw->pread;
    raw->pread = counted_pread;
    ResetRecoveryState();
    // As the program wraps each volume it lists (RebuildDiskList).
    disk_dev_t *use = raw == &disk ? raw : new_disk_cache(raw, scan_params.open_mode);
    detect_partition_table(use);
    scan_params.disk = use;
    scan_params.recovery_mode = 3;
    const auto t0 = std::chrono::steady_clock::now();
    double listing = 0;
    uint64_t listing_reads = 0;
    std::thread watch([&] {
        while (scan_phase_get(&scan_params) == SCAN_PHASE_LISTING)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        listing = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        listing_reads = device_reads;
    });
    ScanThreadProc(nullptr);
    watch.join();
    ScanResult r{0, 0, listing, device_reads, device_bytes, listing_reads};
    list_for_each(pos, &found_entries) r.listed++;
    r.found = found_list_free();
    if (write(out, &r, sizeof(r)) != sizeof(r))
        _exit(3);
    _exit(0);
}

void BM_whole_scan(benchmark::State &state, const char *kind)
{
    make_images();
    const std::string path = image_path(kind);
    double seconds = 0, peak = 0, cpu = 0;
    ScanResult r{0, 0, 0, 0, 0, 0};
    uint64_t bytes = 0;
    for (auto _ : state) {
        int pipefd[2];
        if (pipe(pipefd) != 0) {
            state.SkipWithError("pipe");
            return;
        }
        if (env_flag("BENCH_COLD"))
            drop_page_cache();
        const auto t0 = std::chrono::steady_clock::now();
        const pid_t child = fork();
        if (child == 0)
            scan_in_child(path, pipefd[1]);
        close(pipefd[1]);
        if (read(pipefd[0], &r, sizeof(r)) != sizeof(r))
            state.SkipWithError("the scan failed");
        close(pipefd[0]);
        int status = 0;
        struct rusage usage {};
        wait4(child, &status, 0, &usage);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        peak = static_cast<double>(usage.ru_maxrss) / 1024.0;
        cpu += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        bytes += volume_size(path);
    }
    state.counters["seconds"] = seconds / static_cast<double>(state.iterations());
    state.counters["peak_MiB"] = peak;
    state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
    state.counters["listed"] = static_cast<double>(r.listed);
    state.counters["found"] = static_cast<double>(r.found);
    state.counters["listing_s"] = r.listing_seconds;
    state.counters["GB_s"] = static_cast<double>(bytes) / seconds / 1e9;
    state.counters["device_reads"] = static_cast<double>(r.reads);
    state.counters["device_MiB"] = static_cast<double>(r.bytes) / (1 << 20);
    state.counters["listing_reads"] = static_cast<double>(r.listing_reads);
}

BENCHMARK_CAPTURE(BM_whole_scan, fat32, "fat32")->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();
BENCHMARK_CAPTURE(BM_whole_scan, ntfs, "ntfs")->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

} // namespace
