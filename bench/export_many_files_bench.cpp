// Export of many small files through the export worker to real destinations, with the
// syncs it makes counted: what one sync per file, or one per batch, costs, and what a
// sync of the whole destination's file system costs beside another writer; and exports
// of the volumes the read comparison (compare_commits.sh) takes.
//
// Sources: two FAT32 volumes made by mkfs.fat and mtools (make_export_images.sh, run
// once into RECOVERY_BENCH_DIR, default the working directory): 10,000 files of 256
// bytes to 32 KiB in 20 folders of 500, and 1,000 files of 3 KiB in 2 folders of 500.
// For the comparison: the FAT32 and NTFS volumes of 1 GiB holding
// RECOVERY_BENCH_MANY_FILES files (default 100,000) of 256 bytes to 8 KiB, every fifth
// deleted, that its listings read too (scan_images.h, in the folder files_<n>), and a
// FAT32 volume of 32 KiB clusters holding one file of 1 GiB among 200 small ones
// (make_export_images.sh); each is exported once a run, every file the scan lists (mode
// 3, the deleted ones too). Destinations: ext4 made by mkfs.ext4 and
// mounted by the kernel over a loop device, and exFAT made by mkfs.exfat and served by
// exfat-fuse over a loop device (a USB stick as Linux writes it), an image in the same
// folder (on the machine's own disk; 4 GiB for the comparison's, 1 GiB for the others);
// and that folder itself, on the machine's own file system (where other programs write
// too, and a loop device's costs of each request and each cache flush are not met).
// Needs root, loop devices and FUSE. The source is opened as the program opens a volume
// (volume_reads.h): mapped as a drive letter, opened by the device back end, in the
// read cache.
//
// Each iteration lists the volume whole (as mode 3 does), files it as the collector
// does, ticks everything and times ExportThreadProc into the destination; the folder
// is emptied and the destination synced between iterations, outside the timing.
// After the last one, the exported files are checked against the sums of the files put
// on the source (exported_sums.h), outside the timing: a run whose export is not whole
// is an error.
// Counters (per export): seconds and files_s, the sync calls this process made
// (fdatasync, fsync and syncfs; the fdatasyncs and fsyncs it queued for the kernel to
// run side by side counted with them), and then_sync_ms: how long a sync of the destination
// right after the export takes, outside the timing: what the export left for the
// system to write (an export that ends with its files on the disk leaves nothing);
// cpu_s, the process's processor time (user and system) per export; device_reads and
// reads_per_file, the reads the export made of the source below the read cache (each
// one a request to the disk, the volume being read unbuffered), and device_KiB, their
// bytes; exported and whole, the files written and the source's files that came out
// whole.
//
// The cases with another writer have a program keep writing to the destination's file
// system through each export, beside it and never syncing (a download, a recording):
// a file of OTHER_WRITER_BYTES rewritten from its start in 1 MiB writes, by a child
// started as the export starts and ended as it ends. A sync of the whole file system
// waits for what that writer left in memory; the export's own syncs need not. other_MiB:
// what it wrote during an export.
//
// Before each export, outside the timing, BENCH_COLD=1 drops the page cache (needs
// root), so nothing of the source or of the destination's folders is in memory, as for
// a card read the first time (an unbuffered read never takes the page cache, but a
// build that reads through it is then timed as it reads the disk); otherwise the source
// is read once, so that it is in the page cache.
#include "app/ansi_text.h"
#include "app/export_worker.h"
#include "file_recovery/partition/fs_types.h"
#include "support/mounted_volume.h"
#include "support/scan_state.h"
#include "support/syscall_watch.h"
#include "bench_options.h"
#include "exported_sums.h"
#include "scan_images.h"
#include "volume_reads.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <linux/aio_abi.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<uint64_t> g_fdatasync{0}, g_fsync{0}, g_syncfs{0};

template <typename F> F real_call(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

// Every sync call of this process passes here and is counted.
extern "C" int fdatasync(int fd)
{
    static const auto real = real_call<int (*)(int)>("fdatasync");
    g_fdatasync++;
    return real(fd);
}

extern "C" int fsync(int fd)
{
    static const auto real = real_call<int (*)(int)>("fsync");
    g_fsync++;
    return real(fd);
}

extern "C" int syncfs(int fd) noexcept
{
    static const auto real = real_call<int (*)(int)>("syncfs");
    g_syncfs++;
    return real(fd);
}

// The syncs queued for the kernel (asynchronous I/O) pass here and are counted.
extern "C" long syscall(long number, ...) noexcept
{
    va_list list;
    va_start(list, number);
    const testsupport::syscall_args_t args = testsupport::syscall_args(list);
    va_end(list);
    const long r = testsupport::real_syscall(number, args);
    if (number == SYS_io_submit)
        for (long i = 0; i < r; i++)
            (reinterpret_cast<iocb **>(args.a[2])[i]->aio_lio_opcode == IOCB_CMD_FDSYNC ? g_fdatasync : g_fsync)++;
    return r;
}

namespace {

double cpu_seconds()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string bench_dir()
{
    return env_or("RECOVERY_BENCH_DIR", ".");
}

// A source volume: one of make_export_images.sh's, or one of the many-files volumes
// (kind "fat32" or "ntfs", made by make_scan_images.sh).
struct Source {
    const char *image; // make_export_images.sh's
    const char *many_files_kind;
    uint32_t upart_type;
    uint64_t destination_gib;
};

// The source's volume, made once, and the sums of its files ("" for none); "" when
// it could not be made.
std::string source_image(const Source &source, std::string *sums)
{
    if (source.many_files_kind != nullptr) {
        const benchscan::scan_volumes_t volumes = benchscan::many_files_volumes();
        *sums = volumes.folder + "/scan_files.sums";
        return benchscan::scan_volume(volumes, source.many_files_kind);
    }
    const std::string image = bench_dir() + "/" + source.image;
    struct stat st;
    if (stat(image.c_str(), &st) != 0) {
        const std::string command = "bash '" RECOVERY_BENCH_SOURCE_DIR "/make_export_images.sh' '" + bench_dir() + "'";
        if (system(command.c_str()) != 0)
            return "";
    }
    *sums = image.substr(0, image.size() - 4) + ".sums";
    if (stat(sums->c_str(), &st) != 0)
        sums->clear();
    return image;
}

struct NoWindow : MessageSink {
    bool HasWindow() override { return false; }
    bool Send(UINT, WPARAM, LPARAM) override { return false; }
    void Post(UINT, WPARAM, LPARAM) override {}
};

// Syncs the file system that holds folder; how long it took, in milliseconds.
double sync_destination(const std::string &folder)
{
    const auto started = std::chrono::steady_clock::now();
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        syncfs(fd);
        fsync(fd);
        close(fd);
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
}

// The other writer's file (below the kernel's threshold for writing back in the
// background: what it writes stays in memory until a sync), and its writes.
#define OTHER_WRITER_BYTES (128ull << 20)
#define OTHER_WRITER_CHUNK (1u << 20)

// The other writer (see the top), writing to file; *written counts its bytes (in
// memory shared with it). Its pid, or -1.
pid_t start_other_writer(const std::string &file, std::atomic<uint64_t> *written)
{
    static std::vector<char> chunk(OTHER_WRITER_CHUNK, 'w');
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    for (uint64_t at = 0; fd >= 0; at = (at + OTHER_WRITER_CHUNK) % OTHER_WRITER_BYTES) {
        if (pwrite(fd, chunk.data(), OTHER_WRITER_CHUNK, static_cast<off_t>(at)) != OTHER_WRITER_CHUNK)
            _exit(1);
        written->fetch_add(OTHER_WRITER_CHUNK);
    }
    _exit(1);
}

void stop(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

void empty_and_sync(const std::string &folder)
{
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    sync_destination(std::filesystem::path(folder).parent_path());
}

// The destination of a case that exports to the machine's own file system.
#define MACHINES_DISK (-1)

void BM_Export(benchmark::State &state, Source source, int kind, bool other_writer = false)
{
    std::string sums;
    const std::string image = source_image(source, &sums);
    if (image.empty()) {
        state.SkipWithError("the source volume could not be made (make_export_images.sh)");
        return;
    }
    const std::string place = bench_dir() + "/export_destination";
    std::filesystem::remove_all(place);
    std::filesystem::create_directories(place);
    std::optional<testsupport::mounted_volume> volume;
    if (kind != MACHINES_DISK) {
        volume.emplace(place, static_cast<testsupport::mounted_volume::kind_t>(kind), source.destination_gib << 30);
        if (!volume->skipped.empty()) {
            state.SkipWithError(volume->skipped.c_str());
            return;
        }
    }
    const std::string mounted = volume ? volume->path : place;
    disk_dev_t *disk = benchvolume::open_as_program(image, 'G');
    part_rec_t part{};
    const size_t files = disk != nullptr ? testsupport::list_whole_and_tick(disk, &part, source.upart_type) : 0;
    if (files == 0) {
        state.SkipWithError("the source volume could not be listed");
        return;
    }
    const std::string dest = mounted + "/export";
    g_strExportRoot = AnsiToWide(dest) + EXPORT_FOLDER_NAME;
    NoWindow dialog;
    const std::string beside = mounted + "/other_writer.bin";
    auto *written = static_cast<std::atomic<uint64_t> *>(
        mmap(nullptr, sizeof(std::atomic<uint64_t>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    uint64_t fdatasyncs = 0, fsyncs = 0, syncfss = 0, reads = 0, bytes = 0, other = 0;
    double then_sync_ms = 0, cpu = 0, seconds = 0;
    const benchvolume::device_counts_t &counts = benchvolume::counts;
    for (auto _ : state) {
        state.PauseTiming();
        unlink(beside.c_str());
        empty_and_sync(dest);
        set_page_cache({image});
        const uint64_t d0 = g_fdatasync, f0 = g_fsync, s0 = g_syncfs, r0 = counts.reads, b0 = counts.bytes;
        g_bExportRunning.store(1);
        const double cpu0 = cpu_seconds();
        written->store(0);
        const pid_t writer = other_writer ? start_other_writer(beside, written) : -1;
        const auto t0 = std::chrono::steady_clock::now();
        state.ResumeTiming();
        ExportThreadProc(&dialog, &SystemClock());
        state.PauseTiming();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        stop(writer);
        other += written->load();
        cpu += cpu_seconds() - cpu0;
        reads += counts.reads - r0;
        bytes += counts.bytes - b0;
        fdatasyncs += g_fdatasync - d0;
        fsyncs += g_fsync - f0;
        syncfss += g_syncfs - s0;
        then_sync_ms += sync_destination(dest);
        state.ResumeTiming();
    }
    state.counters["files_s"] = benchmark::Counter(static_cast<double>(files) * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
    const double n = static_cast<double>(state.iterations());
    state.counters["fdatasync"] = static_cast<double>(fdatasyncs) / n;
    state.counters["fsync"] = static_cast<double>(fsyncs) / n;
    state.counters["syncfs"] = static_cast<double>(syncfss) / n;
    state.counters["then_sync_ms"] = then_sync_ms / n;
    state.counters["cpu_s"] = cpu / n;
    state.counters["device_reads"] = static_cast<double>(reads) / n;
    state.counters["reads_per_file"] = static_cast<double>(reads) / n / static_cast<double>(files);
    state.counters["device_KiB"] = static_cast<double>(bytes) / n / 1024;
    state.counters["seconds"] = seconds / n;
    if (other_writer)
        state.counters["other_MiB"] = static_cast<double>(other) / n / (1 << 20);
    munmap(written, sizeof(std::atomic<uint64_t>));
    unlink(beside.c_str());
    if (!sums.empty()) {
        const benchsums::check_t check = benchsums::check_export(dest, sums);
        state.counters["exported"] = static_cast<double>(check.exported);
        state.counters["whole"] = static_cast<double>(check.whole);
        if (check.whole != check.sources)
            state.SkipWithError(("not whole: " + std::to_string(check.sources - check.whole) + " of " +
                                 std::to_string(check.sources) + " files").c_str());
    }
    empty_and_sync(dest);
    if (dir_ctx.close != nullptr)
        dir_ctx.close(&dir_ctx);
    testsupport::fresh_scan_state(nullptr);
    free_entry_list(&found_entries);
    disk->clean(disk);
}

using testsupport::mounted_volume;
const Source small_files{"export_small_files.img", nullptr, UP_FAT32, 1};
const Source files_of_3k{"export_3k_files.img", nullptr, UP_FAT32, 1};
const Source many_files_fat32{nullptr, "fat32", UP_FAT32, 4};
const Source many_files_ntfs{nullptr, "ntfs", UP_NTFS, 4};
const Source large_file{"export_large_file.img", nullptr, UP_FAT32, 4};

BENCHMARK_CAPTURE(BM_Export, small_files_to_ext4, small_files, mounted_volume::EXT4)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Export, small_files_to_exfat_fuse, small_files, mounted_volume::EXFAT_FUSE)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Export, small_files_to_the_machines_disk, small_files, MACHINES_DISK)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Export, small_files_to_ext4_beside_a_writer, small_files, mounted_volume::EXT4, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Export, small_files_to_exfat_fuse_beside_a_writer, small_files, mounted_volume::EXFAT_FUSE, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Export, files_of_3k_to_ext4, files_of_3k, mounted_volume::EXT4)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Export, files_of_3k_to_exfat_fuse, files_of_3k, mounted_volume::EXFAT_FUSE)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
// The comparison's: one export a run (runs of a minute or more; the script repeats them).
BENCHMARK_CAPTURE(BM_Export, many_files_fat32_to_ext4, many_files_fat32, mounted_volume::EXT4)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Export, many_files_ntfs_to_ext4, many_files_ntfs, mounted_volume::EXT4)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
// The same to the machine's own file system, as the program exports to a folder there.
BENCHMARK_CAPTURE(BM_Export, many_files_fat32_to_the_machines_disk, many_files_fat32, MACHINES_DISK)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Export, many_files_ntfs_to_the_machines_disk, many_files_ntfs, MACHINES_DISK)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Export, large_file_to_ext4, large_file, mounted_volume::EXT4)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace
