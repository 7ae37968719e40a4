// Leaving a preview on a failing disk (compare_commits.sh's case leave_preview). The
// FAT16 volume of 4 KiB clusters made by mkfs.fat and mtools that the tests read as a
// failing disk (tests/fixtures/images/failing-fat16-4k.sparse.gz, written out once into
// RECOVERY_BENCH_DIR) is a loop device over a file whose chosen sectors fail below the
// kernel (tests/support/failing_disk_mount.h), every read answered BENCH_FAIL_DELAY_US
// late (default 20000), as by a dying disk: a bad sector 8.5 KiB into the deleted JPEG,
// and 64 from 64 KiB on. The volume is mapped to a letter and listed as the scan lists it
// (mode 3); the JPEG is read for the preview (ReadEntryFrom on a thread of its own, as
// the preview's reader reads it) and left: /50ms 50 ms after its read began; /read_again
// once the device has had three one-sector reads after a read that failed (a read again
// sector by sector under way; at once if the read ended first).
//
// Counters: seconds (from the stop until the read returned; also the manual time),
// reads_after_stop (reads the device got meanwhile) and device_reads (in all, the
// listing's included). One run an iteration. Needs root, /dev/fuse, loop devices and
// libfuse3; skipped elsewhere.
#include "app/preview_read.h"
#include "bench_options.h"
#include "file_recovery/partition/fs_types.h"
#include "volume_reads.h"

#ifdef BAD_SECTOR_FS
#include "support/failing_disk_mount.h"
#include "support/scan_state.h"
#endif

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string fixtures = std::string(RECOVERY_BENCH_SOURCE_DIR) + "/../tests/fixtures";

std::vector<uint8_t> read_whole(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The sparse fixture (the header line "sparse-image 1 <size> <block size>", then each
// kept block's index, 8 bytes little-endian, and its bytes) as a sparse file at path.
bool write_volume(const std::string &sparse, const std::string &path)
{
    gzFile in = gzopen(sparse.c_str(), "rb");
    if (in == nullptr)
        return false;
    char line[128] = {};
    unsigned long long size = 0;
    unsigned block = 0;
    bool ok = gzgets(in, line, sizeof(line)) != nullptr && sscanf(line, "sparse-image 1 %llu %u", &size, &block) == 2 &&
              block != 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<char> bytes(block);
    uint8_t index[8];
    while (ok && gzread(in, index, 8) == 8) {
        uint64_t at = 0;
        for (int i = 7; i >= 0; i--)
            at = at << 8 | index[i];
        ok = gzread(in, bytes.data(), block) == static_cast<int>(block);
        out.seekp(static_cast<std::streamoff>(at * block));
        out.write(bytes.data(), block);
    }
    gzclose(in);
    out.close();
    std::filesystem::resize_file(path, size);
    return ok && out.good();
}

#ifdef BAD_SECTOR_FS
void BM_LeavePreview(benchmark::State &state, bool read_again)
{
    const std::string dir = env_or("RECOVERY_BENCH_DIR", ".") + "/leave_preview";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string image = dir + "/volume.img";
    const std::vector<uint8_t> photo = read_whole(fixtures + "/src/failing/photo.jpg");
    if (photo.size() < 512 || !write_volume(fixtures + "/images/failing-fat16-4k.sparse.gz", image)) {
        state.SkipWithError("the fixture volume could not be written");
        return;
    }
    // Where the JPEG starts: the sector that holds its first 512 bytes.
    uint64_t first = 0;
    {
        std::ifstream in(image, std::ios::binary);
        std::vector<char> sector(512);
        for (uint64_t s = 0; in.read(sector.data(), 512); s++)
            if (memcmp(sector.data(), photo.data(), 512) == 0) {
                first = s;
                break;
            }
    }
    std::set<uint64_t> bad = {first + 17};
    for (uint64_t s = 128; s < 192; s++)
        bad.insert(first + s);
    double seconds = 0;
    uint64_t after_stop = 0, reads = 0;
    for (auto _ : state) {
        testsupport::failing_disk_mount mount(dir, image, bad, testsupport::failing_disk_mount::LOOP_DEVICE,
                                              static_cast<uint32_t>(std::stoul(env_or("BENCH_FAIL_DELAY_US", "20000"))));
        if (!mount.skipped.empty()) {
            state.SkipWithError(mount.skipped.c_str());
            return;
        }
        set_page_cache({});
        disk_dev_t *disk = benchvolume::open_as_program(mount.volume, 'K');
        part_rec_t part{};
        if (disk == nullptr || first == 0 || testsupport::list_whole_and_tick(disk, &part, UP_FAT16) == 0) {
            state.SkipWithError("the volume could not be listed");
            if (disk != nullptr)
                disk->clean(disk);
            return;
        }
        const file_entry_t *jpeg = nullptr;
        for (const auto &[key, entries] : g_entryMap)
            for (const file_entry_t *e : entries)
                if (e->size == photo.size())
                    jpeg = e;
        if (jpeg == nullptr) {
            state.SkipWithError("the JPEG was not listed");
            disk->clean(disk);
            return;
        }
        std::atomic<int32_t> keep_going{1};
        std::atomic<bool> ended{false};
        std::vector<uint8_t> buffer(jpeg->size);
        std::thread reader([&] {
            ReadEntryFrom(CurrentPreviewSource(&keep_going), jpeg, buffer.data(), buffer.size());
            ended.store(true);
        });
        if (read_again)
            while (!ended.load() && testsupport::failing_disk_mount::sector_reads_after_a_failure(mount.reads()) < 3)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        keep_going.store(0);
        const auto t0 = std::chrono::steady_clock::now();
        const size_t at_stop = mount.reads().size();
        reader.join();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        reads = mount.reads().size();
        after_stop = reads - at_stop;
        state.SetIterationTime(seconds);
        dir_ctx.close(&dir_ctx);
        dir_ctx = dir_ctx_t{};
        testsupport::fresh_scan_state(nullptr);
        disk->clean(disk);
    }
    state.counters["seconds"] = seconds;
    state.counters["reads_after_stop"] = static_cast<double>(after_stop);
    state.counters["device_reads"] = static_cast<double>(reads);
}

BENCHMARK_CAPTURE(BM_LeavePreview, 50ms, false)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK_CAPTURE(BM_LeavePreview, read_again, true)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
#endif

} // namespace
