// Exports from a failing disk: volumes made by the real tools (FAT16 and FAT32 at 4 and
// 32 KiB clusters, exFAT, NTFS; tests/fixtures/make/65-failing-disk.sh) on a device
// whose chosen sectors fail as a dying disk's do, read through the device back end and
// the read cache as the disk page opens them. In a live and a deleted file (and a
// carved JPEG) fail one sector, two in neighbouring clusters and a run of eight: the
// export worker and the preview give every byte that reads exactly, zeros for the
// failing sectors only, and each such file is kept and counted apart, not failed. The
// same holds where the sectors fail below the kernel's page cache (a loop device, an
// image file), on a FUSE file system of our own (support/failing_disk_mount.h).
#include "app_test_util.h"

#include "app/ansi_text.h"
#include "app/export_worker.h"
#include "app/preview_read.h"
#include "app/recovery_util.h"
#include "app/scan_workers.h"
#include "file_recovery/disk/disk_cache.h"
#include "file_recovery/fs/fs_opener.h"
#include "file_recovery/partition/part_list.h"
#include "file_recovery/tables/part_tables.h"
#include "support/failing_disk_mount.h"
#include "support/fake_device.h"
#include "support/fixtures.h"
#include "support/sparse_image.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace {

struct failing_volume_t {
    const char *name;
    uint32_t cluster_size;
};

void PrintTo(const failing_volume_t &v, std::ostream *os)
{
    *os << v.name;
}

const failing_volume_t failing_volumes[] = {
    {"fat16-4k", 4096}, {"fat16-32k", 32768}, {"fat32-4k", 4096},
    {"fat32-32k", 32768}, {"exfat", 4096},    {"ntfs", 4096},
};

// The sectors failed in each file, counted from its first: one, two in neighbouring
// clusters, and a run of eight.
std::vector<uint64_t> failing_sectors(uint32_t cluster_size)
{
    const uint64_t spc = cluster_size / 512;
    std::vector<uint64_t> s = {2, 2 * spc + 3, 3 * spc + 1};
    for (uint64_t i = 1; i <= 8; i++)
        s.push_back(4 * spc + i);
    return s;
}

// A .bin file as the fixture script writes it: every sector says what it is.
std::vector<uint8_t> bin_file(const std::string &tag, uint32_t cluster_size)
{
    const size_t size = 6 * cluster_size + 700;
    std::vector<uint8_t> out;
    for (size_t i = 0; out.size() < size; i++) {
        char line[64];
        snprintf(line, sizeof(line), "%s sector %06zu ", tag.c_str(), i);
        std::string sector;
        while (sector.size() < 512)
            sector += line;
        out.insert(out.end(), sector.begin(), sector.begin() + 512);
    }
    out.resize(size);
    return out;
}

// A volume on a failing device, each of its files with what an export must give.
struct FailingVolume {
    std::map<std::string, std::vector<uint8_t>> expected; // by the file's first 16 bytes
    std::set<uint64_t> bad;
    uint64_t unreadable_bytes = 0;
    testsupport::sparse_image_t image;

    FailingVolume(const failing_volume_t &v) : image(testsupport::read_sparse_image(std::string("failing-") + v.name))
    {
        std::vector<std::vector<uint8_t>> files = {bin_file("live", v.cluster_size),
                                                   bin_file("deleted", v.cluster_size)};
        if (strcmp(v.name, "fat16-4k") == 0)
            files.push_back(testsupport::read_file(testsupport::fixture_path("src/failing/photo.jpg")));
        for (std::vector<uint8_t> &f : files) {
            const int64_t start = testsupport::sparse_image_find_sector(image, f.data());
            EXPECT_GE(start, 0) << v.name;
            for (uint64_t s : failing_sectors(v.cluster_size)) {
                bad.insert(static_cast<uint64_t>(start) / 512 + s);
                memset(f.data() + s * 512, 0, 512);
                unreadable_bytes += 512;
            }
            expected[std::string(f.begin(), f.begin() + 16)] = f;
        }
    }
    const std::vector<uint8_t> *expected_for(const std::vector<uint8_t> &got) const
    {
        if (got.size() < 16)
            return nullptr;
        auto it = expected.find(std::string(got.begin(), got.begin() + 16));
        return it == expected.end() ? nullptr : &it->second;
    }
};

// Each expected file exported once, byte for byte (zeros only where sectors failed).
void expect_exported(const FailingVolume &v, const std::string &root, const std::set<std::string> &only_under = {})
{
    std::map<const std::vector<uint8_t> *, int> seen;
    for (const std::string &rel : apptest::files_under(root)) {
        bool wanted = only_under.empty();
        for (const std::string &prefix : only_under)
            wanted |= rel.rfind(prefix, 0) == 0;
        if (!wanted)
            continue;
        const std::vector<uint8_t> got = testsupport::read_file(root + "/" + rel);
        const std::vector<uint8_t> *want = v.expected_for(got);
        ASSERT_NE(nullptr, want) << rel;
        EXPECT_TRUE(*want == got) << rel;
        seen[want]++;
    }
    for (const auto &[head, bytes] : v.expected)
        EXPECT_EQ(1, seen[&bytes]) << head;
}

class FailingDiskExport : public apptest::RoadTest, public ::testing::WithParamInterface<failing_volume_t> {};

// The listed files: listed as the scan lists them (mode 3), collected, all ticked,
// exported by the export worker and read for the preview.
TEST_P(FailingDiskExport, EveryByteThatReadsComesOutAndTheFileIsKept)
{
    const failing_volume_t &param = GetParam();
    FailingVolume v(param);
    testsupport::fake_device_guard dev("\\\\.\\K:", std::make_shared<testsupport::fake_device>(v.image, 512));
    dev->bad_sectors = v.bad;
    disk_dev_t *raw = file_test_availability_win32(0, "\\\\.\\K:", 0);
    ASSERT_NE(nullptr, raw);
    disk_dev_t *disk = new_disk_cache(raw, 0);
    apptest::reset_scan_state(disk);
    scan_params.recovery_mode = 3;
    detect_partition_table(disk);
    part_node_t *parts = disk->arch != nullptr ? disk->arch->read_part(disk, 0, 0) : nullptr;
    ASSERT_TRUE(parts != nullptr && parts->part != nullptr);
    scan_params.partition = parts->part;
    dir_ctx = dir_ctx_t{};
    dir_ctx.result_list = &found_entries;
    dir_ctx.recovery_mode = 3;
    dir_ctx.run_control = &scan_params.run_control;
    EXPECT_EQ(0, open_partition_filesystem(disk, parts->part, &dir_ctx));
    apptest::collect_and_tick_all();

    const std::string dest = testsupport::scratch_dir(std::string("failing_disk_") + param.name);
    g_strExportRoot = AnsiToWide(dest) + EXPORT_FOLDER_NAME;
    g_bExportRunning.store(1);
    apptest::RecordingSink dialog;
    apptest::ScriptClock clock;
    ExportThreadProc(&dialog, &clock);
    const std::vector<apptest::Message> records = dialog.of(WM_EXPORT_PROGRESS);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(0, records.back().record.failures);
    EXPECT_EQ(static_cast<int32_t>(v.expected.size()), g_nExportReadErrors.load());
    expect_exported(v, dest + "/Marvik数据恢复的文件");

    // The preview reads the same bytes and says that some did not read.
    size_t previewed = 0;
    for (const auto &[key, entries] : g_entryMap) {
        for (const file_entry_t *e : entries) {
            std::vector<uint8_t> buffer(e->size);
            EXPECT_EQ(DIR_COPY_DAMAGED, ReadEntryToBuffer(e, buffer.data(), buffer.size())) << e->name;
            const std::vector<uint8_t> *want = v.expected_for(buffer);
            ASSERT_NE(nullptr, want) << e->name;
            EXPECT_TRUE(*want == buffer) << e->name;
            previewed++;
        }
    }
    EXPECT_EQ(v.expected.size(), previewed);
    // No failed sector was read more than twice: by the read that met it, and alone.
    size_t touching = 0;
    for (const auto &[pos, count] : dev->read_log)
        for (uint64_t s = pos / 512; s * 512 < pos + count; s++)
            if (v.bad.count(s) != 0) {
                touching++;
                break;
            }
    EXPECT_LE(touching, 2 * v.bad.size());

    CloseScanListing();
    free_partition_list(parts);
    scan_params.partition = nullptr;
    apptest::reset_scan_state(nullptr);
    disk->clean(disk);
}

INSTANTIATE_TEST_SUITE_P(Volumes, FailingDiskExport, ::testing::ValuesIn(failing_volumes),
                         [](const auto &info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// The whole road over the FAT16 volume mapped as K: by `map` (a device registered under
// "\\.\K:" when empty): the carving pass finds the deleted JPEG in free space, and the
// export writes it with every sector that reads and zeros where three stretches fail;
// it is kept and counted apart. The preview shows no picture made of zeros: it gives no
// data for a carved file whose read failed.
void expect_whole_road(const FailingVolume &v, const std::string &map, const std::string &dest)
{
    apptest::RoadRun run;
    ASSERT_NO_FATAL_FAILURE(apptest::run_road(map, 'K', 3, dest, &run));
    ASSERT_FALSE(run.records.empty());
    EXPECT_EQ(0, run.records.back().record.failures);
    const std::string root = dest + "/Marvik数据恢复的文件";
    expect_exported(v, root, {"K/"});

    const std::vector<uint8_t> photo = testsupport::read_file(testsupport::fixture_path("src/failing/photo.jpg"));
    const std::vector<uint8_t> &want = *v.expected_for(photo);
    const carved_file_t *jpeg = nullptr;
    std::string path;
    for (const auto &[key, files] : g_selFoundFileMap)
        for (const carved_file_t *f : files)
            if (strcmp(f->extension, "jpg") == 0) {
                jpeg = f;
                path = root + "/" + testsupport::export_folder(key) + "/" + f->name;
            }
    ASSERT_NE(nullptr, jpeg);
    EXPECT_TRUE(want == testsupport::read_file(path)) << path;
    // The listed files and the JPEG, at least, were kept with read errors.
    EXPECT_GE(g_nExportReadErrors.load(), static_cast<int32_t>(v.expected.size() + 1));
    uint64_t length = 1;
    EXPECT_EQ(nullptr, ReadFoundFileToBuffer(jpeg, &length));
    EXPECT_EQ(0u, length);
    CloseScanListing();
}

using FailingDiskRoad = apptest::RoadTest;

TEST_F(FailingDiskRoad, CarvedJpegKeepsEveryByteThatReads)
{
    FailingVolume v({"fat16-4k", 4096});
    testsupport::fake_device_guard dev("\\\\.\\K:", std::make_shared<testsupport::fake_device>(v.image, 512));
    dev->bad_sectors = v.bad;
    expect_whole_road(v, "", testsupport::scratch_dir("failing_disk_carved"));
}

// The same on Linux's own road: the volume's sectors fail in a file below the kernel,
// which reads them through its page cache a page (8 sectors) at a time, as a loop
// device or as an image file. A bad sector costs only itself all the same.
struct kernel_road_t {
    const char *name;
    testsupport::failing_disk_mount::road_t road;
};

void PrintTo(const kernel_road_t &r, std::ostream *os)
{
    *os << r.name;
}

class FailingDiskKernelRoad : public apptest::RoadTest, public ::testing::WithParamInterface<kernel_road_t> {};

TEST_P(FailingDiskKernelRoad, EverySectorThatReadsComesOut)
{
    FailingVolume v({"fat16-4k", 4096});
    const std::string dir = testsupport::scratch_dir(std::string("failing_kernel_") + GetParam().name);
    const std::string image = dir + "/fat16-4k.img";
    ASSERT_TRUE(testsupport::sparse_image_write_file(v.image, image));
    testsupport::failing_disk_mount mount(dir, image, v.bad, GetParam().road);
    if (!mount.skipped.empty())
        GTEST_SKIP() << mount.skipped;
    expect_whole_road(v, "K=" + mount.volume, dir + "/out");
}

INSTANTIATE_TEST_SUITE_P(Roads, FailingDiskKernelRoad,
                         ::testing::Values(kernel_road_t{"loop_device", testsupport::failing_disk_mount::LOOP_DEVICE},
                                           kernel_road_t{"image_file",
                                                         testsupport::failing_disk_mount::PAGE_CACHED_FILE}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
