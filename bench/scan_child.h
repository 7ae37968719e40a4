#pragma once
// One scan of a volume by the scan thread's body (ScanThreadProc: partition, listing in
// mode 3, free-space reduction, carving pass) in a child process, so that each scan
// starts from a fresh engine and its peak memory is its own; or its listing alone (the
// child ends as the listing does). The volume is read with plain buffered preads, or
// as the program reads it (volume_reads.h); what the child counted comes back through
// a pipe.
#include "app/recovery_util.h"

#include "file_recovery/carve/found_file_list.h"
#include "file_recovery/tables/part_tables.h"
#include "volume_reads.h"

#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace benchscan {

// What the child counted.
struct scan_counts_t {
    uint64_t listed = 0;         // files the listing found
    uint64_t found = 0;          // files carved
    double seconds = 0;          // of the scan, or of the listing alone
    double listing_seconds = 0;  // from the start to the end of the listing
    uint64_t reads = 0;          // device reads (below the read cache)
    uint64_t bytes = 0;          // and their bytes
    uint64_t listing_reads = 0;  // of which made while the scan listed
    uint64_t listing_bytes = 0;
};

struct scan_run_t {
    scan_counts_t counts;
    double wall_seconds = 0; // the child's, from fork to its end
    double cpu_seconds = 0;  // the child's processor time, user and system
    double peak_mib = 0;     // the child's peak resident memory
    bool ok = false;
};

// The bytes of an image file or a block device; 0 when it cannot be opened.
inline uint64_t volume_size(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return 0;
    const off_t end = lseek(fd, 0, SEEK_END);
    close(fd);
    return end > 0 ? static_cast<uint64_t>(end) : 0;
}

inline int32_t fd_pread(disk_dev_t *disk, void *buffer, uint32_t count, uint64_t offset)
{
    const ssize_t n = pread(static_cast<int>(reinterpret_cast<intptr_t>(disk->data)), buffer, count,
                            static_cast<off_t>(offset));
    return n < 0 ? -1 : static_cast<int32_t>(n);
}

inline int32_t fd_pwrite(disk_dev_t *, const void *, uint32_t, uint64_t)
{
    return -1;
}

// The disk the scan reads: the back end's in the read cache, or a disk record over the
// path's buffered preads (disk, filled in here); null when it can't be opened.
inline disk_dev_t *open_scanned_disk(const std::string &path, bool back_end, disk_dev_t *disk)
{
    if (back_end)
        return benchvolume::open_as_program(path, 'K');
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return nullptr;
    *disk = disk_dev_t{};
    disk->data = reinterpret_cast<void *>(static_cast<intptr_t>(fd));
    disk->disk_size = disk->real_size = volume_size(path);
    disk->sector_size = 512;
    disk->heads_per_cylinder = 255;
    disk->sectors_per_head = 63;
    disk->cylinders = static_cast<uint32_t>(disk->disk_size / (512 * 255 * 63)) + 1;
    disk->pread = fd_pread;
    disk->pwrite = fd_pwrite;
    benchvolume::count_reads(disk);
    return disk;
}

inline scan_counts_t counted(uint64_t listed, double seconds, double listing_seconds)
{
    scan_counts_t c;
    c.listed = listed;
    c.seconds = seconds;
    c.listing_seconds = listing_seconds;
    c.reads = benchvolume::counts.reads;
    c.bytes = benchvolume::counts.bytes;
    c.listing_reads = benchvolume::counts.listing_reads;
    c.listing_bytes = benchvolume::counts.listing_bytes;
    return c;
}

inline uint64_t listed_files()
{
    uint64_t n = 0;
    list_for_each(pos, &found_entries) n++;
    return n;
}

// The child's scan; its counts go out through the pipe.
[[noreturn]] inline void scan_in_this_child(const std::string &path, bool back_end, bool listing_only, int out)
{
    disk_dev_t plain;
    ResetRecoveryState();
    disk_dev_t *disk = open_scanned_disk(path, back_end, &plain);
    if (disk == nullptr)
        _exit(2);
    detect_partition_table(disk);
    scan_params.disk = disk;
    scan_params.recovery_mode = 3;
    const auto t0 = std::chrono::steady_clock::now();
    double listing = 0;
    std::thread watch([&] {
        while (scan_phase_get(&scan_params) == SCAN_PHASE_LISTING)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        listing = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (listing_only) {
            const scan_counts_t c = counted(listed_files(), listing, listing);
            _exit(write(out, &c, sizeof(c)) == sizeof(c) ? 0 : 3);
        }
    });
    ScanThreadProc(nullptr);
    watch.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    scan_counts_t c = counted(listed_files(), seconds, listing);
    c.found = found_list_free();
    _exit(write(out, &c, sizeof(c)) == sizeof(c) ? 0 : 3);
}

inline scan_run_t scan_in_child(const std::string &path, bool back_end, bool listing_only)
{
    scan_run_t run;
    int pipefd[2];
    if (pipe(pipefd) != 0)
        return run;
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0)
        scan_in_this_child(path, back_end, listing_only, pipefd[1]);
    close(pipefd[1]);
    run.ok = child > 0 && read(pipefd[0], &run.counts, sizeof(run.counts)) == sizeof(run.counts);
    close(pipefd[0]);
    int status = 0;
    struct rusage usage {};
    if (child > 0)
        wait4(child, &status, 0, &usage);
    run.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    run.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
    run.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return run;
}

} // namespace benchscan
