// How fast the program reads its volumes, as a case a run, for compare_commits.sh to
// run this program of two builds in turn (the export's cases are
// export_many_files_bench.cpp's). Every case reads its volume as the program does: mapped
// to a drive letter, opened by the device back end and wrapped in the read cache
// (volume_reads.h), so the reads measured are the program's own road to the disk.
//
// BM_CarvingPass/image: a scan by the scan thread's body (ScanThreadProc, in a child
// process; scan_child.h) of an image of real files with no file system, so the carving
// pass carves all of it: RECOVERY_BENCH_CARVE_GIB GiB (default 2) of the realistic
// mix's fixture files (mix_stream.h), road_carve.img. /loop reads the same image as a
// loop device over it; /fuse as the file of a FUSE file system that answers each read
// BENCH_FUSE_DELAY_US microseconds late (default 500), one at a time, as a slower disk
// (the tests' failing file system with no failing sector, failing_disk_mount.h, its
// file kept in the page cache); /fuse_direct the same with the file passed straight
// through to that program (direct I/O: nothing of it in the page cache); /ntfs3g a copy
// of the image on an NTFS volume read through ntfs-3g, as an image on an external disk
// is (road_ntfs3g.img, made once by mkntfs and mounted at road_ntfs3g/ for the run; the
// images are copied onto it once). These need root, loop devices, /dev/fuse, libfuse3
// and ntfs-3g.
// BM_MacMapProbe: the detection and reading of the partition table of a 32 MiB disk
// whose Apple map holds 65,535 entries (detect_bench.cpp's, mac_map.h), road_mac_map.img,
// each entry's read a small read.
// BM_Listing/fat32, /ntfs: the scan's listing in mode 3 (the child ends when it does) of
// a 1 GiB volume of RECOVERY_BENCH_MANY_FILES small files (default 100,000;
// scan_images.h's many files, made by make_scan_images.sh); /fat32_ntfs3g, /ntfs_ntfs3g
// a copy of it on the ntfs-3g volume, /fat32_fuse_direct, /ntfs_fuse_direct through the
// slower direct-I/O FUSE file.
// The images are made once in RECOVERY_BENCH_DIR (default: the working directory).
//
// One run an iteration (a run takes seconds to minutes; repeat with
// --benchmark_repetitions or by running again). Before each run, outside the timing,
// BENCH_COLD=1 drops the page cache (needs root), as for a volume read the first time;
// otherwise the image is read once, so that it is in the page cache, as for a volume
// read a moment ago.
//
// Counters: seconds (the scan, the probe or the listing; also the manual time),
// device_reads and device_MB (the reads the disk got below the read cache, and their
// bytes in millions; of the listing alone for the listings), volume_share (those bytes
// over the volume's), listed, found and partitions, cpu_s and peak_MiB (the scan's
// child's).
#include "file_recovery/partition/part_list.h"
#include "file_recovery/tables/part_tables.h"
#include "bench_options.h"
#include "mac_map.h"
#include "mix_stream.h"
#include "scan_child.h"
#include "scan_images.h"
#include "volume_reads.h"

#ifdef BAD_SECTOR_FS
#include "support/failing_disk_mount.h"
#endif
#include "support/loop_device.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string bench_dir()
{
    return env_or("RECOVERY_BENCH_DIR", ".");
}

std::string carve_image()
{
    const std::string path = bench_dir() + "/road_carve.img";
    const uint64_t size = std::stoull(env_or("RECOVERY_BENCH_CARVE_GIB", "2")) << 30;
    if (benchscan::volume_size(path) != size)
        benchmix::make_mix_image(path, size, benchmix::fixture_files(benchmix::mix_families));
    return path;
}

std::string mac_map_image()
{
    const std::string path = bench_dir() + "/road_mac_map.img";
    if (benchscan::volume_size(path) == benchmac::mac_map_disk_size)
        return path;
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    bool written = fd >= 0 && ftruncate(fd, static_cast<off_t>(benchmac::mac_map_disk_size)) == 0;
    benchmac::write_mac_map(65535, [&](uint64_t offset, const void *bytes, size_t count) {
        written = written && pwrite(fd, bytes, count, static_cast<off_t>(offset)) == static_cast<ssize_t>(count);
    });
    if (fd >= 0)
        close(fd);
    return written ? path : "";
}

void report_reads(benchmark::State &state, uint64_t reads, uint64_t bytes, uint64_t volume)
{
    state.counters["device_reads"] = static_cast<double>(reads);
    state.counters["device_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["volume_share"] = static_cast<double>(bytes) / static_cast<double>(volume);
}

// The scan of volume, or its listing alone, in a child each iteration, timed by the
// child; false when one failed.
bool time_scans(benchmark::State &state, const std::string &volume, const std::vector<std::string> &cached,
                bool listing_only, benchscan::scan_run_t *run)
{
    for (auto _ : state) {
        set_page_cache(cached);
        *run = benchscan::scan_in_child(volume, true, listing_only);
        if (!run->ok) {
            state.SkipWithError(listing_only ? "the listing failed" : "the scan failed");
            return false;
        }
        state.SetIterationTime(run->counts.seconds);
    }
    return true;
}

bool mounted(const std::string &dir)
{
    std::ifstream mounts("/proc/self/mounts");
    std::string device, point, rest;
    while (mounts >> device >> point && std::getline(mounts, rest))
        if (point == dir)
            return true;
    return false;
}

// The NTFS volume the images are copied onto, read through ntfs-3g, mounted while the
// process runs; `skipped` says why not.
struct Ntfs3gVolume {
    std::string mount;
    std::string skipped;
    bool ours = false; // mounted by this process, and unmounted when it ends
    Ntfs3gVolume()
    {
        const std::string host = bench_dir() + "/road_ntfs3g.img";
        mount = bench_dir() + "/road_ntfs3g";
        // Room for the carving image and the listing volumes of two file counts.
        const uint64_t size = (std::stoull(env_or("RECOVERY_BENCH_CARVE_GIB", "2")) + 5) << 30;
        std::filesystem::create_directories(mount);
        if (benchscan::volume_size(host) < size) {
            const std::string make = "rm -f '" + host + "' && truncate -s " + std::to_string(size) + " '" + host +
                                     "' && mkntfs -F -q -Q -c 4096 -L ROADBENCH '" + host + "' >/dev/null 2>&1";
            if (system(make.c_str()) != 0) {
                skipped = "mkntfs failed (ntfs-3g's tools needed)";
                return;
            }
        }
        if (!mounted(mount)) {
            if (system(("ntfs-3g '" + host + "' '" + mount + "'").c_str()) != 0) {
                skipped = "ntfs-3g could not mount its volume (root and FUSE needed)";
                return;
            }
            ours = true;
        }
    }
    ~Ntfs3gVolume()
    {
        if (ours && system(("umount '" + mount + "'").c_str()) != 0)
            fprintf(stderr, "could not unmount %s\n", mount.c_str());
    }
    // The copy of image on the volume, named name there, copied when it is not there whole.
    std::string copy_of(const std::string &image, const std::string &name)
    {
        const std::string there = mount + "/" + name;
        if (benchscan::volume_size(there) != benchscan::volume_size(image) &&
            system(("cp '" + image + "' '" + there + ".part' && mv '" + there + ".part' '" + there + "'").c_str()) != 0)
            skipped = "the image could not be copied onto the ntfs-3g volume";
        return there;
    }
};

// A road to an image other than the image file itself, set up for the runs.
struct Road {
    std::string volume; // what is mapped to the letter
    std::string skipped;
    int loop_fd = -1;
#ifdef BAD_SECTOR_FS
    std::unique_ptr<testsupport::failing_disk_mount> fuse;
#endif
    std::unique_ptr<Ntfs3gVolume> ntfs3g;
    std::vector<std::string> cached; // what a page-cached run reads first
    ~Road()
    {
        if (loop_fd >= 0)
            close(loop_fd); // the last descriptor: the loop device detaches itself
    }
};

// The road of the kind to image ("" or "image": the file itself); `name` names its copy
// on the ntfs-3g volume.
void open_road(Road *road, const std::string &image, const std::string &kind, const std::string &name)
{
    road->volume = image;
    road->cached = {image};
    if (kind == "loop") {
        road->loop_fd = testsupport::loop_device_attach(image, true, &road->volume);
        if (road->loop_fd < 0)
            road->skipped = "no loop device could be set up (root needed)";
        // The loop device has a page cache of its own.
        road->cached.push_back(road->volume);
    } else if (kind == "fuse" || kind == "fuse_direct") {
#ifdef BAD_SECTOR_FS
        const std::string scratch = bench_dir() + "/road_" + kind;
        std::filesystem::remove_all(scratch);
        std::filesystem::create_directories(scratch);
        road->fuse = std::make_unique<testsupport::failing_disk_mount>(
            scratch, image, std::set<uint64_t>{},
            kind == "fuse" ? testsupport::failing_disk_mount::PAGE_CACHED_FILE
                           : testsupport::failing_disk_mount::DIRECT_IO_FILE,
            static_cast<uint32_t>(std::stoul(env_or("BENCH_FUSE_DELAY_US", "500"))));
        road->skipped = road->fuse->skipped;
        road->volume = road->fuse->volume;
        // The FUSE file keeps none of its pages between opens: the image beneath it is
        // what a page-cached run finds in memory.
#else
        road->skipped = "the failing file system (tests/support/bad_sector_fs) was not built: libfuse3-dev is missing";
#endif
    } else if (kind == "ntfs3g") {
        road->ntfs3g = std::make_unique<Ntfs3gVolume>();
        if (road->ntfs3g->skipped.empty())
            road->volume = road->ntfs3g->copy_of(image, name);
        road->skipped = road->ntfs3g->skipped;
        // Read once through ntfs-3g: its volume's image is then in the page cache.
        road->cached = {road->volume};
    }
}

void BM_CarvingPass(benchmark::State &state, const char *kind)
{
    const std::string image = carve_image();
    Road road;
    open_road(&road, image, kind, "road_carve.img");
    if (!road.skipped.empty()) {
        state.SkipWithError(road.skipped.c_str());
        return;
    }
    benchscan::scan_run_t run;
    if (!time_scans(state, road.volume, road.cached, false, &run))
        return;
    state.counters["seconds"] = run.counts.seconds;
    report_reads(state, run.counts.reads, run.counts.bytes, benchscan::volume_size(image));
    state.counters["found"] = static_cast<double>(run.counts.found);
    state.counters["cpu_s"] = run.cpu_seconds;
    state.counters["peak_MiB"] = run.peak_mib;
}

BENCHMARK_CAPTURE(BM_CarvingPass, image, "image")->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK_CAPTURE(BM_CarvingPass, loop, "loop")->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK_CAPTURE(BM_CarvingPass, fuse, "fuse")->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK_CAPTURE(BM_CarvingPass, fuse_direct, "fuse_direct")->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK_CAPTURE(BM_CarvingPass, ntfs3g, "ntfs3g")->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

void BM_MacMapProbe(benchmark::State &state)
{
    const std::string image = mac_map_image();
    if (image.empty()) {
        state.SkipWithError("the image could not be written");
        return;
    }
    size_t partitions = 0;
    double seconds = 0;
    uint64_t reads = 0, bytes = 0;
    for (auto _ : state) {
        set_page_cache({image});
        disk_dev_t *disk = benchvolume::open_as_program(image, 'K');
        if (disk == nullptr) {
            state.SkipWithError("the image could not be opened");
            return;
        }
        const uint64_t r0 = benchvolume::counts.reads, b0 = benchvolume::counts.bytes;
        const auto t0 = std::chrono::steady_clock::now();
        detect_partition_table(disk);
        part_node_t *list = disk->arch->read_part(disk, 0, 0);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(seconds);
        reads = benchvolume::counts.reads - r0;
        bytes = benchvolume::counts.bytes - b0;
        partitions = 0;
        for (const part_node_t *n = list; n != nullptr; n = n->next)
            partitions++;
        state.SetLabel(disk->arch->name);
        free_partition_list(list);
        disk->clean(disk);
    }
    state.counters["seconds"] = seconds;
    report_reads(state, reads, bytes, benchmac::mac_map_disk_size);
    state.counters["partitions"] = static_cast<double>(partitions);
}

BENCHMARK(BM_MacMapProbe)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

void BM_Listing(benchmark::State &state, const char *kind, const char *road_kind)
{
    const benchscan::scan_volumes_t volumes = benchscan::many_files_volumes();
    const std::string path = benchscan::scan_volume(volumes, kind);
    Road road;
    open_road(&road, path, road_kind,
              std::filesystem::path(volumes.folder).filename().string() + "_scan_" + kind + ".img");
    if (!road.skipped.empty()) {
        state.SkipWithError(road.skipped.c_str());
        return;
    }
    benchscan::scan_run_t run;
    if (!time_scans(state, road.volume, road.cached, true, &run))
        return;
    state.counters["seconds"] = run.counts.seconds;
    report_reads(state, run.counts.listing_reads, run.counts.listing_bytes, benchscan::volume_size(path));
    state.counters["listed"] = static_cast<double>(run.counts.listed);
}

BENCHMARK_CAPTURE(BM_Listing, fat32, "fat32", "image")->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK_CAPTURE(BM_Listing, ntfs, "ntfs", "image")->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK_CAPTURE(BM_Listing, fat32_ntfs3g, "fat32", "ntfs3g")
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_Listing, ntfs_ntfs3g, "ntfs", "ntfs3g")->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK_CAPTURE(BM_Listing, fat32_fuse_direct, "fat32", "fuse_direct")
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_Listing, ntfs_fuse_direct, "ntfs", "fuse_direct")
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseManualTime();

} // namespace
