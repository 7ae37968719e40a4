// A stop while the read cache reads a failed line again sector by sector, on Linux's own
// road: the FAT16 volume of 4 KiB clusters made by mkfs.fat and mtools
// (tests/fixtures/make/65-failing-disk.sh) as a loop device over a file whose chosen
// sectors fail below the kernel (support/failing_disk_mount.h), every read answered late
// as by a dying disk: a bad sector 8.5 KiB into the deleted JPEG, and 64 from 64 KiB on.
// The preview left, the export stopped or the scan stopped while its read of the JPEG is
// read again sector by sector: the reader ends within two device reads of the stop (the
// one under way, and one begun as the stop came), counted at the device, never timed.
// What the stop left unread is read alone later: an export of the JPEG after a preview
// left so meets each bad sector no more often than one with no stop.
#include "app_test_util.h"
#include "road_reads.h"

#include "app/ansi_text.h"
#include "app/export_worker.h"
#include "app/preview_reader.h"
#include "app/recovery_util.h"
#include "file_recovery/disk/disk_cache.h"
#include "file_recovery/tables/part_tables.h"
#include "support/failing_disk_mount.h"
#include "support/fixtures.h"
#include "support/sparse_image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>

namespace {

using testsupport::failing_disk_mount;

// Only a hang fails on it.
const auto kHangGuard = std::chrono::seconds(300);

enum reader_t { PREVIEW, EXPORT, SCAN };

struct stop_case_t {
    const char *name;
    reader_t reader;
};

void PrintTo(const stop_case_t &c, std::ostream *os)
{
    *os << c.name;
}

// Waits until done() holds; false at the hang guard.
template <typename Done> bool wait_for(Done done)
{
    const auto until = std::chrono::steady_clock::now() + kHangGuard;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class FailingDiskStop : public apptest::RoadTest, public ::testing::WithParamInterface<stop_case_t> {};

TEST_P(FailingDiskStop, AReaderEndsWithinTwoSectorReadsOfItsStop)
{
    const reader_t reader = GetParam().reader;
    const testsupport::sparse_image_t image = testsupport::read_sparse_image("failing-fat16-4k");
    const std::vector<uint8_t> photo = testsupport::read_file(testsupport::fixture_path("src/failing/photo.jpg"));
    const int64_t start = testsupport::sparse_image_find_sector(image, photo.data());
    ASSERT_GE(start, 0);
    const uint64_t first = static_cast<uint64_t>(start) / 512;
    std::set<uint64_t> bad = {first + 17};
    for (uint64_t s = 128; s < 192; s++)
        bad.insert(first + s);
    const std::string dir = testsupport::scratch_dir(std::string("failing_stop_") + GetParam().name);
    const std::string file = dir + "/volume.img";
    ASSERT_TRUE(testsupport::sparse_image_write_file(image, file));
    failing_disk_mount mount(dir, file, bad, failing_disk_mount::LOOP_DEVICE, 20000);
    if (!mount.skipped.empty())
        GTEST_SKIP() << mount.skipped;
    setenv("RECOVERY_VOLUMES", ("K=" + mount.volume).c_str(), 1);
    disk_dev_t *raw = file_test_availability_win32(0, "\\\\.\\K:", 0);
    ASSERT_NE(nullptr, raw);
    disk_dev_t *disk = new_disk_cache(raw, 0);
    apptest::road_reads_t road;
    apptest::road_reads_watch(&road, disk);
    apptest::reset_scan_state(disk);
    detect_partition_table(disk);
    part_node_t *parts = disk->arch != nullptr ? disk->arch->read_part(disk, 0, 0) : nullptr;
    ASSERT_TRUE(parts != nullptr && parts->part != nullptr);

    // The preview and the export read the JPEG as the scan listed it (mode 3), alone.
    file_entry_t *jpeg = nullptr;
    if (reader != SCAN) {
        scan_params.partition = parts->part;
        dir_ctx = dir_ctx_t{};
        dir_ctx.result_list = &found_entries;
        dir_ctx.recovery_mode = 3;
        ASSERT_EQ(0, open_partition_filesystem(disk, parts->part, &dir_ctx));
        apptest::collect_and_tick_all();
        g_selEntryMap.clear();
        for (const auto &[key, entries] : g_entryMap)
            for (file_entry_t *e : entries)
                if (e->size == photo.size()) {
                    jpeg = e;
                    g_selEntryMap[key] = {e};
                }
        ASSERT_NE(nullptr, jpeg);
    }

    std::unique_ptr<CPreviewReader> preview;
    std::thread worker;
    apptest::RecordingSink dialog;
    apptest::ScriptClock clock;
    switch (reader) {
    case PREVIEW:
        preview = std::make_unique<CPreviewReader>();
        preview->ReadListed(jpeg, [](void *data, int) { free(data); });
        break;
    case EXPORT:
        g_strExportRoot = AnsiToWide(dir + "/out") + EXPORT_FOLDER_NAME;
        g_bExportRunning.store(1);
        worker = std::thread([&] { ExportThreadProc(&dialog, &clock); });
        break;
    case SCAN:
        scan_params.recovery_mode = 1;
        worker = std::thread([] { ScanThreadProc(nullptr); });
        break;
    }
    // A few sectors into the read again, the user stops.
    const bool reading = wait_for([&] { return failing_disk_mount::sector_reads_after_a_failure(mount.reads()) >= 3; });
    switch (reader) {
    case PREVIEW:
        preview->Abandon();
        break;
    case EXPORT:
        g_bExportRunning.store(0);
        break;
    case SCAN:
        run_control_stop(&scan_params);
        break;
    }
    const size_t at_stop = mount.reads().size();
    ASSERT_TRUE(reading) << "the read was never read again sector by sector";
    const bool ended = wait_for([&] { return preview ? preview->AllEnded() : true; });
    if (worker.joinable())
        worker.join();
    if (preview)
        preview->JoinEnded();
    ASSERT_TRUE(ended);
    const std::vector<failing_disk_mount::read_t> reads = mount.reads();
    EXPECT_LE(reads.size() - at_stop, 2u) << "device reads after the stop";
    // The stop came while the line was read again: it was not read to its end.
    EXPECT_LT(failing_disk_mount::sector_reads_after_a_failure(reads), (photo.size() + 511) / 512);
    if (reader == EXPORT) {
        EXPECT_TRUE(apptest::files_under(dir + "/out").empty()) << "a stopped copy leaves nothing";
    }
    if (reader == PREVIEW) {
        // The JPEG then exported comes out whole but for its bad sectors, and the road has
        // read none of them more often than a run with no stop allows (twice: the sectors
        // the stop left unread are read alone, never within a larger read again).
        g_strExportRoot = AnsiToWide(dir + "/out") + EXPORT_FOLDER_NAME;
        g_bExportRunning.store(1);
        ExportThreadProc(&dialog, &clock);
        const std::vector<std::string> out = apptest::files_under(dir + "/out");
        ASSERT_EQ(1u, out.size());
        std::vector<uint8_t> want = photo;
        for (uint64_t s : bad)
            if ((s - first) * 512 < want.size())
                memset(want.data() + (s - first) * 512, 0, std::min<size_t>(512, want.size() - (s - first) * 512));
        EXPECT_TRUE(want == testsupport::read_file(dir + "/out/" + out[0]));
        for (const auto &[sector, n] : mount.reads_of(bad)) {
            EXPECT_LE(road.of(sector), 2u) << "sector " << sector;
            EXPECT_LE(road.of(sector), n) << "sector " << sector;
        }
    }

    CloseScanListing();
    apptest::road_reads_end(&road);
    free_partition_list(parts);
    scan_params.partition = nullptr;
    apptest::reset_scan_state(nullptr);
    disk->clean(disk);
}

INSTANTIATE_TEST_SUITE_P(Readers, FailingDiskStop,
                         ::testing::Values(stop_case_t{"preview_left", PREVIEW}, stop_case_t{"export_stopped", EXPORT},
                                           stop_case_t{"scan_stopped", SCAN}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
