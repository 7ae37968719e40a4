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
// the read cache with BENCH_BACKEND, and their bytes), listing_reads (those made while
// the scan listed).
#include "bench_options.h"
#include "scan_child.h"
#include "scan_images.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void BM_whole_scan(benchmark::State &state, const char *kind)
{
    const benchscan::scan_volumes_t volumes{env_or("RECOVERY_BENCH_DIR", "."),
                                            std::stoull(env_or("RECOVERY_BENCH_GIB", "4")),
                                            std::stoull(env_or("RECOVERY_BENCH_FILES", "5000")), 4096, 256 * 1024};
    const std::string path = benchscan::scan_volume(volumes, kind);
    double seconds = 0, peak = 0, cpu = 0;
    benchscan::scan_counts_t r;
    uint64_t bytes = 0;
    for (auto _ : state) {
        if (env_flag("BENCH_COLD"))
            drop_page_cache();
        const benchscan::scan_run_t run = benchscan::scan_in_child(path, env_flag("BENCH_BACKEND"), false);
        if (!run.ok)
            state.SkipWithError("the scan failed");
        r = run.counts;
        seconds += run.wall_seconds;
        peak = run.peak_mib;
        cpu += run.cpu_seconds;
        bytes += benchscan::volume_size(path);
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
