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
#include "file_recovery/carve/file_writer.h"
#include "app/scan_workers.h"
#include "file_recovery/disk/disk_cache.h"
#include "file_recovery/fs/fs_opener.h"
#include "file_recovery/partition/part_list.h"
#include "file_recovery/tables/part_tables.h"
#include "road_reads.h"
#include "support/failing_disk_mount.h"
#include "support/fake_device.h"
#include "support/fixtures.h"
#include "support/listing_manifest.h"
#include "support/sparse_image.h"

#include <QImage>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <unistd.h>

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
    std::set<uint64_t> bad_deleted; // those of the deleted file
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
                if (memcmp(f.data(), "deleted", 7) == 0)
                    bad_deleted.insert(static_cast<uint64_t>(start) / 512 + s);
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

// Reads of the device that touched a failed sector. None is read more than twice: by
// the read that met it, and alone.
size_t reads_touching(const std::vector<std::pair<uint64_t, uint32_t>> &read_log, const std::set<uint64_t> &bad)
{
    size_t touching = 0;
    for (const auto &[pos, count] : read_log)
        for (uint64_t s = pos / 512; s * 512 < pos + count; s++)
            if (bad.count(s) != 0) {
                touching++;
                break;
            }
    return touching;
}

class FailingDiskExport : public apptest::RoadTest, public ::testing::WithParamInterface<failing_volume_t> {};

// A volume image on the device "\\.\K:" whose bad sectors fail, listed as the scan
// lists it (in `mode`) and collected, all ticked. The listing stays open for the
// caller's checks until the record goes.
struct listed_volume_t {
    testsupport::fake_device_guard dev;
    disk_dev_t *disk = nullptr;
    part_node_t *parts = nullptr;

    listed_volume_t(const testsupport::sparse_image_t &image, const std::set<uint64_t> &bad, uint32_t mode)
        : dev("\\\\.\\K:", std::make_shared<testsupport::fake_device>(image, 512))
    {
        dev->bad_sectors = bad;
        disk_dev_t *raw = file_test_availability_win32(0, "\\\\.\\K:", 0);
        EXPECT_NE(nullptr, raw);
        if (raw == nullptr)
            return;
        disk = new_disk_cache(raw, 0);
        apptest::reset_scan_state(disk);
        scan_params.recovery_mode = mode;
        detect_partition_table(disk);
        parts = disk->arch != nullptr ? disk->arch->read_part(disk, 0, 0) : nullptr;
        EXPECT_TRUE(parts != nullptr && parts->part != nullptr);
        if (parts == nullptr || parts->part == nullptr)
            return;
        scan_params.partition = parts->part;
        dir_ctx = dir_ctx_t{};
        dir_ctx.result_list = &found_entries;
        dir_ctx.recovery_mode = mode;
        dir_ctx.run_control = &scan_params.run_control;
        EXPECT_EQ(0, open_partition_filesystem(disk, parts->part, &dir_ctx));
        apptest::collect_and_tick_all();
    }
    ~listed_volume_t()
    {
        CloseScanListing();
        free_partition_list(parts);
        scan_params.partition = nullptr;
        apptest::reset_scan_state(nullptr);
        if (disk != nullptr)
            disk->clean(disk);
    }
};

// The same volume, its listed files then exported by the export worker into dest.
struct listed_export_t : listed_volume_t {
    std::vector<apptest::Message> records;
    std::string root; // where the exported files are

    listed_export_t(const testsupport::sparse_image_t &image, const std::set<uint64_t> &bad, uint32_t mode,
                    const std::string &dest)
        : listed_volume_t(image, bad, mode)
    {
        if (parts == nullptr || parts->part == nullptr)
            return;
        g_strExportRoot = AnsiToWide(dest) + EXPORT_FOLDER_NAME;
        g_bExportRunning.store(1);
        apptest::RecordingSink dialog;
        apptest::ScriptClock clock;
        ExportThreadProc(&dialog, &clock);
        records = dialog.of(WM_EXPORT_PROGRESS);
        root = dest + "/Marvik数据恢复的文件";
    }
};

// The listed files: listed as the scan lists them (mode 3), collected, all ticked,
// exported by the export worker and read for the preview.
TEST_P(FailingDiskExport, EveryByteThatReadsComesOutAndTheFileIsKept)
{
    const failing_volume_t &param = GetParam();
    FailingVolume v(param);
    listed_export_t run(v.image, v.bad, 3, testsupport::scratch_dir(std::string("failing_disk_") + param.name));
    ASSERT_FALSE(run.records.empty());
    EXPECT_EQ(0, run.records.back().record.failures);
    EXPECT_EQ(static_cast<int32_t>(v.expected.size()), g_nExportReadErrors.load());
    expect_exported(v, run.root);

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
    EXPECT_LE(reads_touching(run.dev->read_log, v.bad), 2 * v.bad.size());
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
// it is kept and counted apart. The preview gives the same bytes.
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
    // The preview gives the picture the export wrote, zeros where sectors failed (and
    // what lies after it up to the length the pass gave it).
    uint64_t length = 0;
    uint8_t *shown = ReadFoundFileToBuffer(jpeg, &length);
    ASSERT_NE(nullptr, shown);
    EXPECT_GE(length, want.size());
    EXPECT_TRUE(length >= want.size() && std::equal(want.begin(), want.end(), shown));
    free(shown);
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

// ---- What a preview reads ---------------------------------------------------------------
// A file of a failing volume copied as the export copies it and read as the preview reads
// it (with a go-on flag, as its thread reads), each from the same start: a fresh device,
// read cache and listing. With every sector whole and with the file's sectors failing, the
// preview asks the device no more often than the export, and gives the bytes and the
// result the export gives: zeros where sectors failed, and the JPEG still a picture.
struct file_read_t {
    int result = DIR_COPY_FAILED;
    std::vector<uint8_t> bytes;
    uint64_t reads = 0; // that reached the device
};

// The export's copy or the preview's read of each listed file, by its name.
std::map<std::string, file_read_t> read_listed_files(const FailingVolume &v, bool failing, bool preview)
{
    std::map<std::string, file_read_t> out;
    listed_volume_t run(v.image, failing ? v.bad : std::set<uint64_t>{}, 3);
    if (run.parts == nullptr || run.parts->part == nullptr)
        return out;
    // FAT and exFAT files are read through a read cache of their own, which holds nothing
    // the listing read ahead (NTFS reads through the volume the listing mounted).
    disk_dev_t *fresh = new_disk_cache(file_test_availability_win32(0, "\\\\.\\K:", 0), 0);
    scan_params.disk = fresh;
    std::atomic<int32_t> keep_going{1};
    for (const auto &[key, entries] : g_entryMap)
        for (const file_entry_t *e : entries) {
            file_read_t &r = out[e->name];
            const uint64_t before = run.dev->reads;
            if (preview) {
                r.bytes.assign(e->size, 0);
                r.result = ReadEntryFrom(CurrentPreviewSource(&keep_going), e, r.bytes.data(), r.bytes.size());
            } else {
                const std::string folder = testsupport::scratch_dir("failing_preview_export");
                dir_ctx.output_folder = const_cast<char *>(folder.c_str());
                dir_ctx.keep_going = &keep_going;
                r.result = copy_listed_entry(fresh, run.parts->part, &dir_ctx, e);
                dir_ctx.keep_going = nullptr;
                dir_ctx.output_folder = nullptr;
                for (const std::string &rel : apptest::files_under(folder))
                    r.bytes = testsupport::read_file(folder + "/" + rel);
            }
            r.reads = run.dev->reads - before;
        }
    scan_params.disk = run.disk;
    fresh->clean(fresh);
    return out;
}

bool is_photo(const std::vector<uint8_t> &bytes)
{
    return bytes.size() > 2 && bytes[0] == 0xFF && bytes[1] == 0xD8;
}

void expect_the_photo(const std::vector<uint8_t> &bytes)
{
    const QImage picture = QImage::fromData(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(QSize(480, 360), picture.size());
}

class FailingDiskPreview : public apptest::RoadTest, public ::testing::WithParamInterface<failing_volume_t> {};

TEST_P(FailingDiskPreview, APreviewReadsNoMoreThanTheExportAndGivesWhatItWrites)
{
    FailingVolume v(GetParam());
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "sectors failing" : "whole");
        const std::map<std::string, file_read_t> exported = read_listed_files(v, failing, false);
        const std::map<std::string, file_read_t> previewed = read_listed_files(v, failing, true);
        ASSERT_EQ(v.expected.size(), exported.size());
        ASSERT_EQ(exported.size(), previewed.size());
        for (const auto &[name, e] : exported) {
            SCOPED_TRACE(name);
            ASSERT_EQ(1u, previewed.count(name));
            const file_read_t &p = previewed.at(name);
            EXPECT_EQ(failing ? DIR_COPY_DAMAGED : DIR_COPY_OK, e.result);
            EXPECT_EQ(e.result, p.result);
            EXPECT_TRUE(e.bytes == p.bytes);
            const std::vector<uint8_t> *want = v.expected_for(p.bytes);
            ASSERT_NE(nullptr, want);
            EXPECT_TRUE(!failing || *want == p.bytes);
            EXPECT_LE(p.reads, e.reads);
            if (is_photo(p.bytes))
                expect_the_photo(p.bytes);
            std::cout << GetParam().name << " " << name << (failing ? " failing" : " whole") << ": export "
                      << e.reads << " reads, preview " << p.reads << "\n";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Volumes, FailingDiskPreview, ::testing::ValuesIn(failing_volumes),
                         [](const auto &info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// The JPEG of the FAT16 volume as the carving pass finds it in free space (where it
// starts, its size, the pass's block of a cluster), the same way: written by the
// export's writer and read for the preview, from the same start each.
TEST_F(FailingDiskRoad, AFoundPictureIsReadAsItIsExported)
{
    FailingVolume v({"fat16-4k", 4096});
    const std::vector<uint8_t> photo = testsupport::read_file(testsupport::fixture_path("src/failing/photo.jpg"));
    const int64_t start = testsupport::sparse_image_find_sector(v.image, photo.data());
    ASSERT_GE(start, 0);
    carved_file_t found{};
    carved_file_reset(&found);
    found.location.start = static_cast<uint64_t>(start);
    found.size = photo.size();
    found.blocksize = 4096;
    snprintf(found.name, sizeof(found.name), "photo.jpg");
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "sectors failing" : "whole");
        file_read_t reads[2]; // the export's, the preview's
        for (const bool preview : {false, true}) {
            testsupport::fake_device_guard dev("\\\\.\\K:", std::make_shared<testsupport::fake_device>(v.image, 512));
            if (failing)
                dev->bad_sectors = v.bad;
            disk_dev_t *disk = new_disk_cache(file_test_availability_win32(0, "\\\\.\\K:", 0), 0);
            apptest::reset_scan_state(disk);
            scan_params.partition = nullptr;
            scan_params.blocksize = 4096;
            std::atomic<int32_t> keep_going{1};
            file_read_t &r = reads[preview ? 1 : 0];
            if (preview) {
                uint64_t length = 0;
                uint8_t *data = ReadFoundFileFrom(CurrentPreviewSource(&keep_going), &found, &length);
                r.result = data != nullptr ? 0 : -1;
                r.bytes.assign(data, data + length);
                free(data);
            } else {
                std::string folder = testsupport::scratch_dir("failing_found_export");
                scan_params.output_folder = folder.data();
                r.result = write_carved_file(&scan_params, "jpg", &found, &keep_going);
                scan_params.output_folder = nullptr;
                for (const std::string &rel : apptest::files_under(folder))
                    r.bytes = testsupport::read_file(folder + "/" + rel);
            }
            r.reads = dev->reads;
            apptest::reset_scan_state(nullptr);
            disk->clean(disk);
        }
        EXPECT_EQ(failing ? CARVED_WRITE_READ_ERRORS : CARVED_WRITE_OK, reads[0].result);
        EXPECT_EQ(0, reads[1].result);
        EXPECT_TRUE(reads[0].bytes == reads[1].bytes);
        EXPECT_TRUE(*v.expected_for(photo) == reads[1].bytes || !failing);
        EXPECT_TRUE(photo == reads[1].bytes || failing);
        EXPECT_LE(reads[1].reads, reads[0].reads);
        expect_the_photo(reads[1].bytes);
        std::cout << "found photo" << (failing ? " failing" : " whole") << ": export " << reads[0].reads
                  << " reads, preview " << reads[1].reads << "\n";
    }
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

// The whole road (listing, the carving pass, the export) over the kernel, on each kind
// of volume, listing deleted files (mode 1) and all files (mode 3), counted at the device
// (the failing file's own log of the reads it gets), every listed file coming out with
// every byte that reads. The road's own reads (those it makes unbuffered, from its turn
// on) reach each sector that fails at most twice in the whole run: in the request that
// met it and alone. Before the turn the volume is read through the page cache, whose
// reads are the kernel's: it reads a failing page in its readahead and again for the read
// that asks for it, and again in a later readahead once it has dropped the failed page,
// which memory pressure does; the runs that drop the volume's page cache all along (as a
// loaded machine does) show it. Over a loop device, as an image on a FUSE file system
// that keeps its files in the page cache, and as one whose file system passes reads
// straight through (nothing goes through a page cache there: twice is the whole count).
struct kernel_reads_t {
    failing_volume_t volume;
    uint32_t mode;
    testsupport::failing_disk_mount::road_t road;
    bool evicting;
};

const char *road_name(testsupport::failing_disk_mount::road_t road)
{
    switch (road) {
    case testsupport::failing_disk_mount::LOOP_DEVICE:
        return "loop";
    case testsupport::failing_disk_mount::PAGE_CACHED_FILE:
        return "fuse_cached";
    case testsupport::failing_disk_mount::DIRECT_IO_FILE:
        return "fuse_direct";
    }
    return "";
}

std::string kernel_reads_name(const kernel_reads_t &r)
{
    std::string name = r.volume.name;
    std::replace(name.begin(), name.end(), '-', '_');
    return name + "_mode" + std::to_string(r.mode) + "_" + road_name(r.road) + (r.evicting ? "_evicting" : "");
}

void PrintTo(const kernel_reads_t &r, std::ostream *os)
{
    *os << kernel_reads_name(r);
}

// The volume's page cache dropped again and again while the road runs, as memory pressure
// drops it on a loaded machine, failed pages included.
class page_cache_dropper {
public:
    explicit page_cache_dropper(const std::string &volume)
    {
        m_fd = open(volume.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_fd >= 0)
            m_thread = std::thread([this] {
                while (!m_stop.load())
                    if (posix_fadvise(m_fd, 0, 0, POSIX_FADV_DONTNEED) == 0)
                        usleep(300);
            });
    }
    ~page_cache_dropper()
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }

private:
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class FailingDiskKernelReads : public apptest::RoadTest, public ::testing::WithParamInterface<kernel_reads_t> {};

TEST_P(FailingDiskKernelReads, EachBadSectorReachesTheDeviceAtMostTwiceByTheRoadsOwnReads)
{
    const kernel_reads_t &r = GetParam();
    FailingVolume v(r.volume);
    const std::string dir = testsupport::scratch_dir("failing_reads_" + kernel_reads_name(r));
    const std::string image = dir + "/volume.img";
    ASSERT_TRUE(testsupport::sparse_image_write_file(v.image, image));
    testsupport::failing_disk_mount mount(dir, image, v.bad, r.road);
    if (!mount.skipped.empty())
        GTEST_SKIP() << mount.skipped;
    apptest::road_reads_t road;
    apptest::RoadRun run;
    {
        std::unique_ptr<page_cache_dropper> dropper;
        if (r.evicting) {
            dropper = std::make_unique<page_cache_dropper>(mount.volume);
            ASSERT_TRUE(dropper->ok());
        }
        ASSERT_NO_FATAL_FAILURE(apptest::run_road("K=" + mount.volume, 'K', r.mode, dir + "/out", &run,
                                                  [&road](disk_dev_t *disk) { apptest::road_reads_watch(&road, disk); }));
    }
    ASSERT_FALSE(run.records.empty());
    EXPECT_EQ(0, run.records.back().record.failures);
    const std::string root = dir + "/out/Marvik数据恢复的文件";
    if (r.mode == 3) {
        expect_exported(v, root, {"K/"});
    } else {
        // Deleted files only: the deleted one, exact.
        size_t deleted = 0;
        for (const std::string &rel : apptest::files_under(root)) {
            if (rel.rfind("K/", 0) != 0)
                continue;
            const std::vector<uint8_t> got = testsupport::read_file(root + "/" + rel);
            const std::vector<uint8_t> *want = v.expected_for(got);
            ASSERT_NE(nullptr, want) << rel;
            EXPECT_TRUE(*want == got) << rel;
            deleted += memcmp(got.data(), "deleted", 7) == 0 ? 1 : 0;
        }
        EXPECT_EQ(1u, deleted);
    }
    CloseScanListing();
    EXPECT_EQ(r.road == testsupport::failing_disk_mount::DIRECT_IO_FILE,
              (road.backend->access_mode & DISK_MODE_UNBUFFERED) != 0);
    apptest::road_reads_end(&road);
    uint32_t most_through_page_cache = 0;
    for (const auto &[sector, reads] : mount.reads_of(v.bad)) {
        const uint32_t by_road = road.of(sector);
        EXPECT_LE(by_road, 2u) << "sector " << sector;
        EXPECT_LE(by_road, reads) << "sector " << sector;
        const uint32_t through_page_cache = reads - std::min(reads, by_road);
        if (r.road == testsupport::failing_disk_mount::DIRECT_IO_FILE) {
            EXPECT_EQ(0u, through_page_cache) << "sector " << sector;
        }
        most_through_page_cache = std::max(most_through_page_cache, through_page_cache);
        if (r.mode == 3 || v.bad_deleted.count(sector) != 0) {
            EXPECT_GE(reads, 1u) << "sector " << sector << " was never read: the road did not reach it";
        }
    }
    std::cout << "most reads of a failing sector through the page cache: " << most_through_page_cache << "\n";
}

std::vector<kernel_reads_t> kernel_reads_cases()
{
    using mount_t = testsupport::failing_disk_mount;
    const failing_volume_t fat16 = {"fat16-4k", 4096}, fat32 = {"fat32-4k", 4096}, exfat = {"exfat", 4096},
                           ntfs = {"ntfs", 4096};
    std::vector<kernel_reads_t> cases;
    for (const failing_volume_t &volume : {fat16, fat32, exfat, ntfs})
        for (uint32_t mode : {1u, 3u})
            cases.push_back({volume, mode, mount_t::LOOP_DEVICE, false});
    for (const failing_volume_t &volume : {fat16, fat32, exfat, ntfs})
        cases.push_back({volume, 3, mount_t::PAGE_CACHED_FILE, false});
    for (const failing_volume_t &volume : {fat32, ntfs})
        cases.push_back({volume, 3, mount_t::DIRECT_IO_FILE, false});
    for (const failing_volume_t &volume : {fat32, ntfs}) {
        cases.push_back({volume, 3, mount_t::LOOP_DEVICE, true});
        cases.push_back({volume, 3, mount_t::PAGE_CACHED_FILE, true});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Volumes, FailingDiskKernelReads, ::testing::ValuesIn(kernel_reads_cases()),
                         [](const auto &info) { return kernel_reads_name(info.param); });

// ---- Folders whose sectors fail ---------------------------------------------------------
// Folders on volumes made by the real tools (tests/fixtures/make/65-failing-folders.sh):
// the root, and "Many", whose long names fill several clusters; every third file of
// each is deleted. Sectors of the folders fail, and on FAT the first FAT's sectors that
// hold the chain of "Many": every file whose entries lie in sectors that read is listed
// and exported byte for byte, in mode 1 (deleted files) and mode 3 (all). A file whose
// name's entries a failed sector cut comes out under what of its name read: FAT's short
// entry, the first characters of an exFAT name.

uint64_t le_at(const uint8_t *p, int n)
{
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; i--)
        v = v << 8 | p[i];
    return v;
}

std::vector<uint8_t> image_bytes(const testsupport::sparse_image_t &image, uint64_t at, size_t n)
{
    std::vector<uint8_t> out(n);
    testsupport::sparse_image_read(image, at, out.data(), n);
    return out;
}

// Where an entry set lies on the disk: the sectors of its entries, which follow the
// folder's clusters.
struct entry_set_place_t {
    std::set<uint64_t> sectors;
    std::set<uint64_t> key; // those without which it is no file: FAT's short entry,
                            // exFAT's file and stream entries
    std::string short_name; // FAT: the name its short entry gives
};

// A FAT short entry of a file of this size, its name bytes printable.
bool is_fat_short_entry(const uint8_t *e, uint64_t size)
{
    if (le_at(e + 28, 4) != size || e[11] == 0x0F || (e[11] & 0x18) != 0)
        return false;
    for (int i = 0; i < 11; i++)
        if ((i != 0 || e[0] != 0xE5) && (e[i] < 0x20 || e[i] > 0x7E))
            return false;
    return true;
}

// An exFAT stream entry of this data length.
bool is_exfat_stream_entry(const uint8_t *e, uint64_t size)
{
    return (e[0] & 0x7F) == 0x40 && le_at(e + 24, 8) == size && le_at(e + 8, 8) == size;
}

std::string trimmed(const uint8_t *p, size_t n)
{
    std::string s(reinterpret_cast<const char *>(p), n);
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

struct folder_volume_t {
    const char *name;
    bool exfat;
};

// A folder's bytes on the disk, in order: the start of each of its pieces (clusters, or
// FAT16's root area as one piece).
struct folder_place_t {
    std::vector<uint64_t> pieces;
    uint64_t piece_size = 0;
    uint64_t size() const { return pieces.size() * piece_size; }
    uint64_t disk_at(uint64_t pos) const { return pieces[pos / piece_size] + pos % piece_size; }
};

// A folders volume: its manifest, and where each file's entries and the entry of
// "Many" lie.
struct FoldersVolume {
    folder_volume_t param;
    testsupport::sparse_image_t image;
    std::vector<testsupport::manifest_line_t> files;
    std::vector<entry_set_place_t> places; // by files' order
    std::set<uint64_t> many_key;           // the sectors of the entry of "Many"
    folder_place_t root, many;
    uint64_t cluster_size = 0, data_start = 0;
    uint64_t fat_start = 0;
    uint32_t fat_width = 4; // bytes of a FAT entry (FAT12: 2, of which it takes 12 bits)
    bool fat12 = false;
    uint64_t fat_bytes = 0;            // of one FAT copy
    std::set<uint64_t> many_chain_fat; // the first FAT's sectors holding the chain of "Many"
    std::set<uint64_t> root_chain_fat; // and of the root, where it has one (FAT32, exFAT)

    explicit FoldersVolume(const folder_volume_t &v)
        : param(v), image(testsupport::read_sparse_image(std::string("failing-folders-") + v.name)),
          files(testsupport::read_listing_manifest(std::string("failing-folders-") + v.name)), places(files.size())
    {
        EXPECT_EQ(124u, files.size());
        const std::vector<uint8_t> bs = image_bytes(image, 0, 512);
        if (v.exfat) {
            cluster_size = uint64_t(512) << bs[109];
            data_start = le_at(&bs[88], 4) * 512;
            fat_start = le_at(&bs[80], 4) * 512;
            root = chain(le_at(&bs[96], 4), &root_chain_fat);
        } else {
            const uint64_t fat_sectors = le_at(&bs[22], 2) != 0 ? le_at(&bs[22], 2) : le_at(&bs[36], 4);
            cluster_size = uint64_t(512) * bs[13];
            fat_start = le_at(&bs[14], 2) * 512;
            fat_width = le_at(&bs[22], 2) != 0 ? 2 : 4;
            fat12 = memcmp(&bs[54], "FAT12", 5) == 0;
            fat_bytes = fat_sectors * 512;
            const uint64_t root_start = fat_start + bs[16] * fat_sectors * 512;
            data_start = root_start + le_at(&bs[17], 2) * 32;
            if (fat_width == 2)
                root.pieces = {root_start}, root.piece_size = data_start - root_start;
            else
                root = chain(le_at(&bs[44], 4), &root_chain_fat);
        }
        // "Many": its entry in the root, and the folder it names.
        for (uint64_t pos = 0; pos + 96 <= root.size(); pos += 32) {
            const std::vector<uint8_t> e = entries_at(root, pos, 3);
            if (!v.exfat && memcmp(e.data(), "MANY       ", 11) == 0 && (e[11] & 0x10) != 0) {
                many_key.insert(root.disk_at(pos) / 512);
                many = chain(le_at(&e[26], 2) | le_at(&e[20], 2) << 16, &many_chain_fat);
            }
            static const uint8_t name[] = {'M', 0, 'a', 0, 'n', 0, 'y', 0, 0, 0};
            if (v.exfat && e[0] == 0x85 && (e[4] & 0x10) != 0 && e[32] == 0xC0 && e[35] == 4 && e[64] == 0xC1 &&
                memcmp(&e[66], name, sizeof(name)) == 0) {
                many_key = {root.disk_at(pos) / 512, root.disk_at(pos + 32) / 512};
                if ((e[33] & 0x02) != 0) // stored without a chain: one run of its length
                    for (uint64_t at = 0; at < le_at(&e[56], 8); at += cluster_size)
                        many.pieces.push_back(cluster_at(le_at(&e[52], 4)) + at), many.piece_size = cluster_size;
                else
                    many = chain(le_at(&e[52], 4), &many_chain_fat);
            }
        }
        EXPECT_GE(many.pieces.size(), 3u) << "Many fills several clusters";
        std::vector<int> found(files.size(), 0);
        for (size_t i = 0; i < files.size(); i++) {
            const folder_place_t &f = in_many(i) ? many : root;
            for (uint64_t pos = 0; pos + 32 <= f.size(); pos += 32) {
                const std::vector<uint8_t> e = entries_at(f, pos, 1);
                if (v.exfat ? is_exfat_stream_entry(e.data(), files[i].size)
                            : is_fat_short_entry(e.data(), files[i].size)) {
                    found[i]++;
                    places[i] = v.exfat ? exfat_set(f, pos - 32) : fat_set(f, pos);
                }
            }
            EXPECT_EQ(1, found[i]) << files[i].path;
        }
    }

    uint64_t cluster_at(uint64_t cluster) const { return data_start + (cluster - 2) * cluster_size; }
    uint64_t fat_entry(uint64_t cluster) const
    {
        if (fat12) {
            const uint64_t word = le_at(image_bytes(image, fat_start + cluster * 3 / 2, 2).data(), 2);
            return (cluster & 1) != 0 ? word >> 4 : word & 0xFFF;
        }
        const uint64_t value = le_at(image_bytes(image, fat_start + cluster * fat_width, fat_width).data(), fat_width);
        return fat_width == 4 && !param.exfat ? value & 0x0FFFFFFF : value;
    }
    // A folder's clusters along the FAT, and the FAT sectors its chain takes.
    folder_place_t chain(uint64_t cluster, std::set<uint64_t> *fat_sectors) const
    {
        folder_place_t f;
        f.piece_size = cluster_size;
        const uint64_t end = param.exfat ? 0xFFFFFFF7u : fat12 ? 0xFF7u : fat_width == 2 ? 0xFFF7u : 0x0FFFFFF7u;
        while (cluster >= 2 && cluster < end && f.pieces.size() < 1000) {
            f.pieces.push_back(cluster_at(cluster));
            if (fat_sectors != nullptr && fat12) {
                fat_sectors->insert((fat_start + cluster * 3 / 2) / 512);
                fat_sectors->insert((fat_start + cluster * 3 / 2 + 1) / 512);
            } else if (fat_sectors != nullptr) {
                fat_sectors->insert((fat_start + cluster * fat_width) / 512);
            }
            cluster = fat_entry(cluster);
        }
        return f;
    }
    std::vector<uint8_t> entries_at(const folder_place_t &f, uint64_t pos, uint64_t n) const
    {
        std::vector<uint8_t> out;
        for (uint64_t k = 0; k < n; k++) {
            const std::vector<uint8_t> e =
                pos + 32 * (k + 1) <= f.size() ? image_bytes(image, f.disk_at(pos + 32 * k), 32) : std::vector<uint8_t>(32);
            out.insert(out.end(), e.begin(), e.end());
        }
        return out;
    }

    // The set whose short entry lies at folder position pos: it and the long-name parts
    // before it.
    entry_set_place_t fat_set(const folder_place_t &f, uint64_t pos) const
    {
        entry_set_place_t p;
        p.key.insert(f.disk_at(pos) / 512);
        p.sectors = p.key;
        for (uint64_t at = pos; at >= 32 && entries_at(f, at - 32, 1)[11] == 0x0F; at -= 32)
            p.sectors.insert(f.disk_at(at - 32) / 512);
        const std::vector<uint8_t> e = entries_at(f, pos, 1);
        std::string base = trimmed(e.data(), 8);
        if (e[0] == 0xE5)
            base[0] = '_';
        const std::string ext = trimmed(e.data() + 8, 3);
        p.short_name = ext.empty() ? base : base + "." + ext;
        return p;
    }

    // The set whose file entry lies at folder position pos: it and its secondaries.
    entry_set_place_t exfat_set(const folder_place_t &f, uint64_t pos) const
    {
        entry_set_place_t p;
        p.key = {f.disk_at(pos) / 512, f.disk_at(pos + 32) / 512};
        const uint64_t secondaries = entries_at(f, pos, 1)[1];
        for (uint64_t k = 0; k <= secondaries; k++)
            p.sectors.insert(f.disk_at(pos + 32 * k) / 512);
        return p;
    }

    bool in_many(size_t i) const { return files[i].path.rfind("/Many/", 0) == 0; }
    // The i-th file of "Many" or of the root, counted from 0.
    size_t index_of(bool many_folder, int n) const
    {
        for (size_t i = 0; i < files.size(); i++)
            if (in_many(i) == many_folder && n-- == 0)
                return i;
        ADD_FAILURE() << "no file " << n;
        return 0;
    }
    uint64_t cluster_start(uint64_t sector) const
    {
        return data_start + (sector * 512 - data_start) / cluster_size * cluster_size;
    }
};

bool touches(const std::set<uint64_t> &bad, const std::set<uint64_t> &sectors)
{
    for (uint64_t s : sectors)
        if (bad.count(s) != 0)
            return true;
    return false;
}

// The sectors a case fails.
enum pick_t {
    KEY_OF,            // the sector of the n-th file of "Many" that holds its short (FAT)
                       // or stream (exFAT) entry
    CUT_LIVE,          // the sector of a set of "Many" that does not hold the entries the
    CUT_DELETED,       // file needs (its first live or deleted set that spans two sectors)
    FOLDER_START,      // the first sector of "Many" (FAT: its "." and ".." entries)
    CLUSTER_OF,        // every sector of the cluster holding the n-th file's entries
    ROOT_KEY_OF,       // as KEY_OF, for the n-th file of the root
    FIRST_FAT,         // FAT: the first FAT's sectors that hold the chain of "Many"
};

struct folder_case_t {
    const char *name;
    std::vector<std::pair<pick_t, int>> picks;
    bool fat_only;
};

const folder_case_t folder_cases[] = {
    {"one_sector_amid_the_folder", {{KEY_OF, 10}}, false},
    {"a_live_set_cut", {{CUT_LIVE, 0}}, false},
    {"a_deleted_set_cut", {{CUT_DELETED, 0}}, false},
    {"the_folders_first_sector", {{FOLDER_START, 0}}, false},
    {"a_whole_cluster_amid_the_chain", {{CLUSTER_OF, 60}}, false},
    {"a_root_sector", {{ROOT_KEY_OF, 12}}, false},
    {"the_first_fat_under_the_folder", {{FIRST_FAT, 0}}, true},
    {"all_at_once", {{KEY_OF, 10}, {CUT_LIVE, 0}, {CUT_DELETED, 0}, {CLUSTER_OF, 60}, {ROOT_KEY_OF, 12}}, false},
};

std::set<uint64_t> pick_sectors(const FoldersVolume &v, const folder_case_t &c)
{
    std::set<uint64_t> bad;
    for (const auto &[pick, n] : c.picks) {
        switch (pick) {
        case KEY_OF:
        case ROOT_KEY_OF:
            bad.insert(*v.places[v.index_of(pick == KEY_OF, n)].key.rbegin());
            break;
        case CUT_LIVE:
        case CUT_DELETED: {
            bool done = false;
            for (size_t i = 0; i < v.files.size() && !done; i++) {
                const entry_set_place_t &p = v.places[i];
                if (!v.in_many(i) || v.files[i].deleted != (pick == CUT_DELETED))
                    continue;
                for (uint64_t s : p.sectors)
                    if (!done && p.key.count(s) == 0) {
                        bad.insert(s);
                        done = true;
                    }
            }
            EXPECT_TRUE(done) << c.name;
            break;
        }
        case FOLDER_START: {
            const uint64_t start = v.many.pieces[0];
            if (!v.param.exfat) {
                const std::vector<uint8_t> dots = image_bytes(v.image, start, 64);
                EXPECT_EQ(0, memcmp(dots.data(), ".          ", 11));
                EXPECT_EQ(0, memcmp(dots.data() + 32, "..         ", 11));
            }
            bad.insert(start / 512);
            break;
        }
        case CLUSTER_OF: {
            const uint64_t start = v.cluster_start(*v.places[v.index_of(true, n)].key.begin());
            for (uint64_t s = start / 512; s < (start + v.cluster_size) / 512; s++)
                bad.insert(s);
            break;
        }
        case FIRST_FAT:
            bad.insert(v.many_chain_fat.begin(), v.many_chain_fat.end());
            break;
        }
    }
    return bad;
}

struct folder_run_t {
    folder_volume_t volume;
    folder_case_t what;
    uint32_t mode;
};

void PrintTo(const folder_run_t &r, std::ostream *os)
{
    *os << r.volume.name << " " << r.what.name << " mode " << r.mode;
}

std::vector<folder_run_t> folder_runs()
{
    const folder_volume_t volumes[] = {{"fat16", false}, {"fat32", false}, {"exfat", true}};
    std::vector<folder_run_t> runs;
    for (const folder_volume_t &v : volumes)
        for (const folder_case_t &c : folder_cases)
            for (uint32_t mode : {1u, 3u})
                if (!(c.fat_only && v.exfat))
                    runs.push_back({v, c, mode});
    return runs;
}

class FailingFolder : public apptest::RoadTest, public ::testing::WithParamInterface<folder_run_t> {};

TEST_P(FailingFolder, EveryFileWhoseEntryReadsIsExported)
{
    const folder_run_t &r = GetParam();
    FoldersVolume v(r.volume);
    const std::set<uint64_t> bad = pick_sectors(v, r.what);
    ASSERT_FALSE(bad.empty());
    EXPECT_FALSE(touches(bad, v.many_key)) << "the case fails the entry of Many";
    std::string dest = std::string("failing_folder_") + r.volume.name + "_" + r.what.name + "_" + std::to_string(r.mode);
    listed_export_t run(v.image, bad, r.mode, testsupport::scratch_dir(dest));
    ASSERT_FALSE(run.records.empty());
    EXPECT_EQ(0, run.records.back().record.failures);
    EXPECT_EQ(0, g_nExportReadErrors.load()); // no file's own sector failed

    std::map<std::string, size_t> by_sum;
    for (size_t i = 0; i < v.files.size(); i++)
        by_sum[v.files[i].sha256] = i;
    std::vector<int> exported(v.files.size(), 0);
    for (const std::string &rel : apptest::files_under(run.root)) {
        auto it = by_sum.find(testsupport::sha256_file(run.root + "/" + rel));
        ASSERT_NE(by_sum.end(), it) << rel << " is no file of the volume";
        const size_t i = it->second;
        exported[i]++;
        const std::string name = rel.substr(rel.rfind('/') + 1);
        const std::string folder = rel.substr(0, rel.rfind('/'));
        const std::string true_name = v.files[i].path.substr(v.files[i].path.rfind('/') + 1);
        EXPECT_EQ(v.in_many(i), folder.size() >= 5 && folder.substr(folder.size() - 5) == "/Many") << rel;
        const entry_set_place_t &p = v.places[i];
        if (!touches(bad, p.sectors))
            EXPECT_EQ(true_name, name) << v.files[i].path;
        else if (!r.volume.exfat)
            EXPECT_EQ(p.short_name, name) << v.files[i].path;
        else
            EXPECT_TRUE(name == "_" || true_name.rfind(name, 0) == 0) << v.files[i].path << " as " << name;
    }
    size_t expected = 0, got = 0;
    for (size_t i = 0; i < v.files.size(); i++) {
        const entry_set_place_t &p = v.places[i];
        const bool wanted = (r.mode == 3 || v.files[i].deleted) && !touches(bad, p.key);
        expected += wanted ? 1 : 0;
        got += exported[i] != 0 ? 1 : 0;
        EXPECT_EQ(wanted ? 1 : 0, exported[i]) << v.files[i].path;
    }
    EXPECT_EQ(expected, got) << "files exported of those whose entries read";
}

INSTANTIATE_TEST_SUITE_P(Volumes, FailingFolder, ::testing::ValuesIn(folder_runs()), [](const auto &info) {
    return std::string(info.param.volume.name) + "_" + info.param.what.name + "_mode" +
           std::to_string(info.param.mode);
});

// How often each file of a manifest was exported whole under root (found by its
// checksum), each at its path; an exported file that is none of them fails unless
// others are allowed (a file system's own files).
std::vector<int> exported_whole(const std::vector<testsupport::manifest_line_t> &files, const std::string &root,
                                bool others_allowed)
{
    std::map<std::string, size_t> by_sum;
    for (size_t i = 0; i < files.size(); i++)
        by_sum[files[i].sha256] = i;
    std::vector<int> exported(files.size(), 0);
    for (const std::string &rel : apptest::files_under(root)) {
        auto it = by_sum.find(testsupport::sha256_file(root + "/" + rel));
        if (it == by_sum.end()) {
            EXPECT_TRUE(others_allowed) << rel << " is no file of the volume, whole";
            continue;
        }
        exported[it->second]++;
        const std::string &path = files[it->second].path;
        EXPECT_EQ(path, rel.substr(rel.size() - std::min(rel.size(), path.size()))) << rel;
    }
    return exported;
}

// The table under "Many" lost in both FAT copies, on volumes whose "Many" lies in one
// run of clusters (65-failing-folders.sh): on FAT12 the sector after the one that holds
// its chain's entries (a 12-bit entry was read together with the next sector, so a good
// entry went with it), on FAT16 the sectors that hold its chain. The folder walk goes on
// by a guess, the next cluster, as a file's copy does, up to the first cluster that holds
// no entries: every file is listed at its path and exported whole, in mode 1 and 3 (a
// file whose own chain was lost is copied by the same guess, with read errors).
struct lost_table_t {
    const char *volume;
    bool after_chain; // the sectors after those that hold the chain, else those
    uint32_t mode;
};

void PrintTo(const lost_table_t &t, std::ostream *os)
{
    *os << t.volume << (t.after_chain ? " after the chain" : " under the chain") << " mode " << t.mode;
}

class FailingTable : public apptest::RoadTest, public ::testing::WithParamInterface<lost_table_t> {};

TEST_P(FailingTable, AFolderGoesOnByAGuessAndEveryFileIsListed)
{
    const lost_table_t &t = GetParam();
    FoldersVolume v({t.volume, false});
    ASSERT_EQ(v.many.pieces.size(), v.many.pieces.back() / v.cluster_size - v.many.pieces[0] / v.cluster_size + 1)
        << "Many lies in one run";
    std::set<uint64_t> bad;
    for (uint64_t s : v.many_chain_fat) {
        const uint64_t sector = t.after_chain ? s + 1 : s;
        if (t.after_chain && v.many_chain_fat.count(sector) != 0)
            continue;
        bad.insert(sector);
        bad.insert(sector + v.fat_bytes / 512); // the second FAT
    }
    ASSERT_FALSE(bad.empty());
    EXPECT_EQ(v.fat12, t.after_chain);
    const std::string dest = std::string("failing_table_") + t.volume + "_" + std::to_string(t.mode);
    listed_export_t run(v.image, bad, t.mode, testsupport::scratch_dir(dest));
    ASSERT_FALSE(run.records.empty());
    EXPECT_EQ(0, run.records.back().record.failures);

    const std::vector<int> exported = exported_whole(v.files, run.root, false);
    size_t wanted = 0, got = 0;
    for (size_t i = 0; i < v.files.size(); i++) {
        const bool want = t.mode == 3 || v.files[i].deleted;
        wanted += want ? 1 : 0;
        got += exported[i] != 0 ? 1 : 0;
        EXPECT_EQ(want ? 1 : 0, exported[i]) << v.files[i].path;
    }
    EXPECT_EQ(wanted, got) << "files listed and exported whole";
}

INSTANTIATE_TEST_SUITE_P(Volumes, FailingTable,
                         ::testing::Values(lost_table_t{"fat12-run", true, 1}, lost_table_t{"fat12-run", true, 3},
                                           lost_table_t{"fat16-run", false, 1}, lost_table_t{"fat16-run", false, 3}),
                         [](const auto &info) {
                             std::string name = info.param.volume;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name + "_mode" + std::to_string(info.param.mode);
                         });

// The table under the root and "Many" lost in every copy (exFAT keeps one) on volumes
// whose folders' clusters lie among their files' (65-failing-folders.sh): the first
// cluster of "Many" follows the root's on FAT32 and exFAT, and a guess must not take it
// for the root's. No file is listed where a healthy listing has none: each exported
// file is whole, once, at its own path; those whose entries lie in their folder's
// first cluster (on FAT16, the root's fixed area) are all there.
struct lost_tables_t {
    folder_volume_t volume;
    uint32_t mode;
};

void PrintTo(const lost_tables_t &t, std::ostream *os)
{
    *os << t.volume.name << " mode " << t.mode;
}

class FailingTables : public apptest::RoadTest, public ::testing::WithParamInterface<lost_tables_t> {};

TEST_P(FailingTables, NoFileIsListedAtAnotherFoldersPath)
{
    const lost_tables_t &t = GetParam();
    FoldersVolume v(t.volume);
    std::set<uint64_t> bad;
    for (const std::set<uint64_t> *chain_fat : {&v.root_chain_fat, &v.many_chain_fat})
        for (uint64_t s : *chain_fat) {
            bad.insert(s);
            if (!t.volume.exfat)
                bad.insert(s + v.fat_bytes / 512); // the second FAT
        }
    ASSERT_FALSE(bad.empty());
    const std::string dest = std::string("failing_tables_") + t.volume.name + "_" + std::to_string(t.mode);
    listed_export_t run(v.image, bad, t.mode, testsupport::scratch_dir(dest));
    ASSERT_FALSE(run.records.empty());
    EXPECT_EQ(0, run.records.back().record.failures);

    const std::vector<int> exported = exported_whole(v.files, run.root, false);
    size_t first_cluster_files = 0;
    for (size_t i = 0; i < v.files.size(); i++) {
        EXPECT_LE(exported[i], 1) << v.files[i].path;
        const folder_place_t &f = v.in_many(i) ? v.many : v.root;
        bool in_first = true;
        for (uint64_t s : v.places[i].sectors)
            in_first = in_first && s * 512 >= f.pieces[0] && s * 512 < f.pieces[0] + f.piece_size;
        if (in_first && (t.mode == 3 || v.files[i].deleted)) {
            first_cluster_files++;
            EXPECT_EQ(1, exported[i]) << v.files[i].path << " lies in its folder's first cluster";
        }
    }
    EXPECT_GT(first_cluster_files, 0u);
}

INSTANTIATE_TEST_SUITE_P(Volumes, FailingTables,
                         ::testing::Values(lost_tables_t{{"fat16", false}, 1}, lost_tables_t{{"fat16", false}, 3},
                                           lost_tables_t{{"fat32", false}, 1}, lost_tables_t{{"fat32", false}, 3},
                                           lost_tables_t{{"exfat", true}, 1}, lost_tables_t{{"exfat", true}, 3}),
                         [](const auto &info) {
                             return std::string(info.param.volume.name) + "_mode" + std::to_string(info.param.mode);
                         });

// FAT16 volumes by mkfs.fat and mtools whose folder "A" fills its one cluster and is
// followed by the next thing made (68-folders-in-a-row.sh). The first FAT sector, which
// holds A's link, fails in both copies, and the walk goes on by a guess. Folders made
// one after the other lie in consecutive clusters: the guess meets B's "." and "..",
// and A ends there. Where A's first file's data follows it and that cluster's first
// sector fails too, the guess is judged on what read of the cluster (the file's text),
// not on the failed sector's zeros, and A ends there too. Every file is listed and
// exported once at its own path (B's under /B, none under A), whole but where its own
// sector failed.
struct guess_end_t {
    const char *image;
    size_t files;
    bool fail_after; // the first sector of the cluster after A's fails too
    const char *damaged; // the file that loses a sector then
};

void PrintTo(const guess_end_t &c, std::ostream *os)
{
    *os << c.image << (c.fail_after ? ", the sector after A failing" : "");
}

class GuessedFolderEnd : public apptest::RoadTest, public ::testing::WithParamInterface<guess_end_t> {};

TEST_P(GuessedFolderEnd, EveryFileIsListedOnceAtItsOwnPath)
{
    const guess_end_t &c = GetParam();
    const testsupport::sparse_image_t image = testsupport::read_sparse_image(c.image);
    const std::vector<testsupport::manifest_line_t> files = testsupport::read_listing_manifest(c.image);
    ASSERT_EQ(c.files, files.size());
    const std::vector<uint8_t> bs = image_bytes(image, 0, 512);
    const uint64_t first_fat = le_at(&bs[14], 2), fat_sectors = le_at(&bs[22], 2);
    std::set<uint64_t> bad = {first_fat, first_fat + fat_sectors};
    if (c.fail_after) {
        const uint64_t root = (first_fat + bs[16] * fat_sectors) * 512;
        const uint64_t data = root + le_at(&bs[17], 2) * 32, cluster_size = 512 * uint64_t(bs[13]);
        uint64_t a = 0;
        for (uint64_t at = root; at < data && a == 0; at += 32)
            if (memcmp(image_bytes(image, at, 11).data(), "A          ", 11) == 0)
                a = le_at(image_bytes(image, at + 26, 2).data(), 2);
        ASSERT_GE(a, 2u);
        bad.insert((data + (a - 1) * cluster_size) / 512);
    }
    listed_export_t run(image, bad, 3, testsupport::scratch_dir(std::string("guessed_folder_end_") + c.image));
    ASSERT_FALSE(run.records.empty());
    EXPECT_EQ(0, run.records.back().record.failures);
    EXPECT_EQ(c.damaged != nullptr ? 1 : 0, g_nExportReadErrors.load());

    std::map<std::string, const testsupport::manifest_line_t *> by_path;
    for (const testsupport::manifest_line_t &f : files)
        by_path[f.path] = &f;
    std::map<std::string, int> exported;
    for (const std::string &rel : apptest::files_under(run.root)) {
        const std::string path = rel.substr(rel.find('/')); // under the volume's folder
        auto it = by_path.find(path);
        ASSERT_NE(by_path.end(), it) << rel << " is at no file's path";
        exported[path]++;
        if (c.damaged == nullptr || path != c.damaged) {
            EXPECT_EQ(it->second->sha256, testsupport::sha256_file(run.root + "/" + rel)) << rel;
        }
    }
    for (const testsupport::manifest_line_t &f : files)
        EXPECT_EQ(1, exported[f.path]) << f.path;
}

INSTANTIATE_TEST_SUITE_P(Volumes, GuessedFolderEnd,
                         ::testing::Values(guess_end_t{"folders-in-a-row", 17, false, nullptr},
                                           guess_end_t{"folder-before-files", 30, false, nullptr},
                                           guess_end_t{"folder-before-files", 30, true, "/A/A01.TXT"}),
                         [](const auto &info) {
                             std::string name = info.param.image;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name + (info.param.fail_after ? "_and_the_sector_after" : "");
                         });

// An NTFS volume made by ntfs-3g (65-failing-ntfs-folder.sh) whose folders "Live" and
// "Gone" (deleted with its files) hold 40 files each, their indexes in index blocks.
// One sector of the folder's first index block fails (its 7th): the folder's files are
// all listed at their path from their own records, which read, and exported whole:
// the live folder listing all files (mode 3), the deleted one deleted files (mode 1).
struct ntfs_folder_run_t {
    const char *folder;
    uint32_t mode;
};

void PrintTo(const ntfs_folder_run_t &r, std::ostream *os)
{
    *os << r.folder << " mode " << r.mode;
}

class FailingNtfsFolder : public apptest::RoadTest, public ::testing::WithParamInterface<ntfs_folder_run_t> {};

TEST_P(FailingNtfsFolder, EveryFileWhoseRecordReadsIsListed)
{
    const ntfs_folder_run_t &r = GetParam();
    const testsupport::sparse_image_t image = testsupport::read_sparse_image("failing-ntfs-folder");
    const std::vector<testsupport::manifest_line_t> files = testsupport::read_listing_manifest("failing-ntfs-folder");
    // The folder's first index block: "INDX", virtual cluster 0, holding its files' names.
    std::string tag16;
    for (char c : std::string(r.folder) + " file")
        tag16 += std::string{c, '\0'};
    std::set<uint64_t> bad;
    for (uint64_t at = 0; at < image.size && bad.empty(); at += 4096) {
        const std::vector<uint8_t> block = image_bytes(image, at, 4096);
        if (memcmp(block.data(), "INDX", 4) == 0 && le_at(&block[16], 8) == 0 &&
            std::search(block.begin(), block.end(), tag16.begin(), tag16.end()) != block.end())
            bad.insert(at / 512 + 6);
    }
    ASSERT_EQ(1u, bad.size()) << "no index block of " << r.folder;
    const std::string dest = std::string("failing_ntfs_folder_") + r.folder;
    listed_export_t run(image, bad, r.mode, testsupport::scratch_dir(dest));
    ASSERT_FALSE(run.records.empty());
    EXPECT_EQ(0, run.records.back().record.failures);

    const std::vector<int> exported = exported_whole(files, run.root, true);
    size_t wanted = 0, got = 0;
    for (size_t i = 0; i < files.size(); i++) {
        if (files[i].path.rfind("/" + std::string(r.folder) + "/", 0) != 0)
            continue;
        wanted++;
        got += exported[i] == 1 ? 1 : 0;
        EXPECT_EQ(1, exported[i]) << files[i].path;
    }
    EXPECT_EQ(40u, wanted);
    EXPECT_EQ(wanted, got) << "files of " << r.folder << " listed and exported whole";
}

INSTANTIATE_TEST_SUITE_P(Folders, FailingNtfsFolder,
                         ::testing::Values(ntfs_folder_run_t{"Live", 3}, ntfs_folder_run_t{"Gone", 1}),
                         [](const auto &info) {
                             return std::string(info.param.folder) + "_mode" + std::to_string(info.param.mode);
                         });

} // namespace
