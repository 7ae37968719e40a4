#pragma once
// Images the carving benchmarks scan: made once (a file of the right size is kept) and
// then read through the page cache by a disk record over the file; `cat`'s rate over
// the same image. One timed run of the sector loop is bench_sector_loop.h.
//
// The bench image (RECOVERY_BENCH_IMAGE, default "carving_pass_bench.img" in the
// working directory; RECOVERY_BENCH_GIB GiB, default 3): every MiB holds 512 KiB of
// random bytes and 512 KiB of zeros, with the bytes "BNCHFILE" near its start at a
// 4 KiB step. The random image (RECOVERY_BENCH_RANDOM_IMAGE, default
// "random_bench.img"): 1 GiB of random bytes.
#include "file_recovery/disk/disk.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace benchimage {

inline const char header[] = "BNCHFILE";

inline std::string bench_image_path()
{
    const char *p = getenv("RECOVERY_BENCH_IMAGE");
    return p != nullptr ? p : "carving_pass_bench.img";
}

inline uint64_t bench_image_size()
{
    const char *g = getenv("RECOVERY_BENCH_GIB");
    uint64_t gib = g != nullptr ? strtoull(g, nullptr, 10) : 3;
    return (gib != 0 ? gib : 3) << 30;
}

inline std::string random_image_path()
{
    const char *p = getenv("RECOVERY_BENCH_RANDOM_IMAGE");
    return p != nullptr ? p : "random_bench.img";
}

inline constexpr uint64_t random_image_size = 1ull << 30;

// Writes the image MiB by MiB (fill gets the MiB's index and its bytes) unless a file
// of that size is there.
inline void make_image(const std::string &path, uint64_t size,
                       const std::function<void(uint64_t, std::vector<uint8_t> &)> &fill)
{
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_size) == size)
        return;
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0) {
        perror(path.c_str());
        exit(1);
    }
    std::vector<uint8_t> mib(1 << 20, 0);
    for (uint64_t at = 0; at < size; at += mib.size()) {
        fill(at >> 20, mib);
        if (pwrite(fd, mib.data(), mib.size(), static_cast<off_t>(at)) != static_cast<ssize_t>(mib.size())) {
            perror("pwrite");
            exit(1);
        }
    }
    close(fd);
}

// Pseudo-random bytes (xorshift) into [p, p + n), n a multiple of 8.
inline void random_bytes(uint64_t &x, uint8_t *p, size_t n)
{
    for (size_t i = 0; i < n; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        memcpy(p + i, &x, 8);
    }
}

// n pseudo-random bytes, a different run for each seed (xorshift never leaves 0).
inline std::vector<uint8_t> random_buffer(size_t n, uint64_t seed)
{
    uint64_t x = seed ^ 0x9E3779B97F4A7C15ull;
    if (x == 0)
        x = 1;
    std::vector<uint8_t> out((n + 7) / 8 * 8);
    random_bytes(x, out.data(), out.size());
    out.resize(n);
    return out;
}

inline void make_bench_image(const std::string &path, uint64_t size)
{
    uint64_t x = 88172645463325252ull;
    make_image(path, size, [&](uint64_t n, std::vector<uint8_t> &mib) {
        random_bytes(x, mib.data(), mib.size() / 2);
        memset(mib.data() + mib.size() / 2, 0, mib.size() / 2);
        memcpy(&mib[(n % 3) * 4096], header, 8);
    });
}

inline void make_random_image(const std::string &path, uint64_t size)
{
    uint64_t x = 0x9E3779B97F4A7C15ull;
    make_image(path, size, [&](uint64_t, std::vector<uint8_t> &mib) { random_bytes(x, mib.data(), mib.size()); });
}

// A committed fixture's bytes, unpacked when it is gzip (gzread passes other files
// through); empty when it can't be read. Benchmarks that call it link zlib.
inline std::vector<uint8_t> read_fixture(const std::string &path)
{
    std::vector<uint8_t> out;
    gzFile in = gzopen(path.c_str(), "rb");
    if (in == nullptr)
        return out;
    std::vector<uint8_t> buf(1 << 16);
    int n;
    while ((n = gzread(in, buf.data(), static_cast<unsigned>(buf.size()))) > 0)
        out.insert(out.end(), buf.begin(), buf.begin() + n);
    gzclose(in);
    return out;
}

inline int32_t fd_pread(disk_dev_t *disk, void *buffer, uint32_t count, uint64_t offset)
{
    const ssize_t n = pread(static_cast<int>(reinterpret_cast<intptr_t>(disk->data)), buffer, count,
                            static_cast<off_t>(offset));
    return n < 0 ? -1 : static_cast<int32_t>(n);
}

// fd_pread, counted: what the benchmarks that tell a pass's disk reads put in a disk
// record.
inline std::atomic<uint64_t> read_count{0};
inline std::atomic<uint64_t> read_bytes{0};

inline int32_t counted_pread(disk_dev_t *disk, void *buffer, uint32_t count, uint64_t offset)
{
    read_count++;
    read_bytes += count;
    return fd_pread(disk, buffer, count, offset);
}

// A disk record over the image file (opened read-only), 512-byte sectors.
inline void open_image_disk(const std::string &path, uint64_t size, disk_dev_t *disk)
{
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        perror(path.c_str());
        exit(1);
    }
    *disk = disk_dev_t{};
    disk->data = reinterpret_cast<void *>(static_cast<intptr_t>(fd));
    disk->pread = fd_pread;
    disk->sector_size = 512;
    disk->disk_size = size;
    disk->real_size = size;
}

inline double seconds_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

inline double resident_mib()
{
    long pages = 0;
    FILE *f = fopen("/proc/self/statm", "r");
    if (f != nullptr) {
        long size;
        if (fscanf(f, "%ld %ld", &size, &pages) != 2)
            pages = 0;
        fclose(f);
    }
    return static_cast<double>(pages) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

// Bytes per second of `cat image > /dev/null` over runs runs (after one run that warms
// the page cache); 0 when cat fails.
inline double cat_bytes_per_second(const std::string &path, uint64_t size, int runs = 1)
{
    const std::string command = "cat '" + path + "' > /dev/null";
    if (system(command.c_str()) != 0)
        return 0;
    double seconds = 0;
    for (int i = 0; i < runs; i++) {
        const auto t0 = std::chrono::steady_clock::now();
        if (system(command.c_str()) != 0)
            return 0;
        seconds += seconds_since(t0);
    }
    return static_cast<double>(size) * runs / seconds;
}

} // namespace benchimage
