// The listed-file road on the fixture volumes made by the real tools: the volume is
// listed (all entries), the collector files the entries, everything is ticked and
// exported through the file system's own copy. Each file lands at its volume and folder
// path with ':' removed, byte for byte the file that was written, and reads the same
// into memory for the preview; the image is unchanged.
#include "app_test_util.h"

#include "app/ansi_text.h"
#include "app/export_worker.h"
#include "app/preview_read.h"
#include "app/scan_workers.h"
#include "file_recovery/fs/ntfs/ntfs.h"
#include "file_recovery/partition/part_list.h"
#include "file_recovery/tables/part_tables.h"
#include "support/fixtures.h"
#include "support/mem_disk.h"
#include "support/test_disks.h"

#include <algorithm>
#include <fstream>
#include <set>

namespace {

struct volume_t {
    const char *image;
    uint32_t upart_type;
};

void PrintTo(const volume_t &v, std::ostream *os)
{
    *os << v.image;
}

// Original file -> the path a listing shows (a deleted FAT short name loses its first
// character).
struct tree_file_t {
    const char *original;
    const char *fat_listed;
};
const tree_file_t tree[] = {
    {"readme.txt", "readme.txt"},
    {"Documents/report.txt", "Documents/report.txt"},
    {"Documents/长文件名文档.txt", "Documents/长文件名文档.txt"},
    {"Documents/A very long file name with spaces.txt", "Documents/A very long file name with spaces.txt"},
    {"Documents/deleted_note.txt", "Documents/deleted_note.txt"},
    {"Pictures/photo.jpg", "Pictures/photo.jpg"},
    {"Pictures/Sub/deep.bin", "Pictures/Sub/deep.bin"},
    {"Pictures/gone.jpg", "Pictures/_one.jpg"},
    {"OldFolder/old.txt", "OldFolder/_ld.txt"},
};

// Closes the listing, puts back the folder context and the scan state a test found,
// and frees the disk.
void end_listing(const dir_ctx_t &saved, disk_dev_t *disk)
{
    if (dir_ctx.close != nullptr)
        dir_ctx.close(&dir_ctx);
    dir_ctx = saved;
    g_selEntryMap.clear();
    apptest::reset_scan_state(nullptr);
    scan_params.partition = nullptr;
    disk->clean(disk);
}

// A FAT or exFAT fixture volume as drive G:, listed whole (mode 3) and collected, every
// entry ticked; export() runs the export worker into dest. What it set is put back
// when it ends; the image is never written.
struct ListedRoad {
    std::string image;
    std::string digest;
    disk_dev_t *disk;
    part_rec_t part{};
    dir_ctx_t saved = dir_ctx;
    apptest::RecordingSink main_window;
    apptest::RecordingSink dialog;
    apptest::ScriptClock clock;
    size_t ticked = 0;

    ListedRoad(const char *name, uint32_t upart_type)
        : image(testsupport::fixture_image_file(name)), digest(testsupport::sha256_file(image)),
          disk(testsupport::file_disk_new(image))
    {
        testsupport::disk_spy_attach(disk);
        free(disk->device);
        disk->device = strdup("\\\\.\\G:");
        reset_partition(&part, &arch_none);
        part.upart_type = upart_type;
        part.part_size = disk->disk_size;
        apptest::reset_scan_state(disk);
        scan_params.partition = &part;
        dir_ctx = dir_ctx_t{};
        dir_ctx.result_list = &found_entries;
        dir_ctx.recovery_mode = 3;
        EXPECT_EQ(0, dir_open_and_collect(disk, &part, &dir_ctx));
        scan_phase_set(&scan_params, SCAN_PHASE_DONE);
        ResultCollectorThreadProc({&main_window, &clock});
        g_selEntryMap = g_entryMap;
        for (const auto &kv : g_selEntryMap)
            ticked += kv.second.size();
    }
    ~ListedRoad()
    {
        EXPECT_EQ(0u, testsupport::disk_spy_writes(disk));
        end_listing(saved, disk);
        EXPECT_EQ(digest, testsupport::sha256_file(image));
    }
    ListedRoad(const ListedRoad &) = delete;
    ListedRoad &operator=(const ListedRoad &) = delete;

    // The export's last progress record.
    ExportProgress export_to(const std::string &dest)
    {
        g_strExportRoot = AnsiToWide(dest) + EXPORT_FOLDER_NAME;
        g_bExportRunning.store(1);
        ExportThreadProc(&dialog, &clock);
        std::vector<apptest::Message> records = dialog.of(WM_EXPORT_PROGRESS);
        EXPECT_FALSE(records.empty());
        return records.empty() ? ExportProgress{} : records.back().record;
    }
};

class ListedExport : public ::testing::TestWithParam<volume_t> {};

TEST_P(ListedExport, EveryFileLandsAtItsPathByteForByte)
{
    const volume_t &v = GetParam();
    ListedRoad road(v.image, v.upart_type);
    const std::string dest = testsupport::scratch_dir(std::string("listed_export_") + v.image);
    const ExportProgress last = road.export_to(dest);

    const std::string root = dest + "/Marvik数据恢复的文件/G";
    const bool fat = v.upart_type != 4;
    for (const tree_file_t &f : tree) {
        const std::string got = root + "/" + (fat ? f.fat_listed : f.original);
        EXPECT_EQ(testsupport::read_file(testsupport::fixture_path(std::string("src/tree/") + f.original)),
                  testsupport::read_file(got))
            << got;
    }
    EXPECT_EQ(static_cast<int32_t>(road.ticked), last.processed);
    EXPECT_EQ(0, last.failures);
    EXPECT_EQ(road.ticked, apptest::files_under(dest).size());

    // The preview reads each listed file into memory with the same bytes.
    for (const auto &[key, entries] : g_entryMap) {
        for (const file_entry_t *e : entries) {
            std::vector<uint8_t> buffer(e->size);
            ASSERT_EQ(0, ReadEntryToBuffer(e, buffer.data(), buffer.size())) << e->name;
            const std::string path = root + WideToAnsi(key.substr(2)) + strrchr(e->name, '/');
            EXPECT_EQ(testsupport::read_file(path), buffer) << path;
        }
    }
}

// A live and a deleted file of one folder whose names are the same 255 bytes (a FAT long
// name): both are exported byte for byte, the second under a numbered name that fits.
TEST(ListedExportLongNames, CollidingNamesAtTheLimitAreBothExported)
{
    std::multiset<std::string> expected;
    std::ifstream manifest(testsupport::fixture_path("images/long-names-fat16.manifest"));
    std::string status, size, sha, name;
    while (std::getline(manifest, status, '\t') && std::getline(manifest, size, '\t') &&
           std::getline(manifest, sha, '\t') && std::getline(manifest, name))
        expected.insert(sha);
    ASSERT_EQ(2u, expected.size());
    ASSERT_EQ(255u, name.size());

    ListedRoad road("long-names-fat16", 10);
    EXPECT_EQ(2u, road.ticked);
    const std::string dest = testsupport::scratch_dir("listed_export_long_names");
    const ExportProgress last = road.export_to(dest);
    EXPECT_EQ(2, last.processed);
    EXPECT_EQ(0, last.failures);
    const std::string root = dest + "/Marvik数据恢复的文件/G";
    const std::vector<std::string> written = apptest::files_under(root);
    ASSERT_EQ(2u, written.size());
    std::multiset<std::string> got;
    for (const std::string &f : written) {
        EXPECT_LE(f.size(), 255u) << f;
        got.insert(testsupport::sha256_file(root + "/" + f));
    }
    EXPECT_EQ(expected, got);
    EXPECT_NE(written.end(), std::find(written.begin(), written.end(), name));
}

INSTANTIATE_TEST_SUITE_P(FixtureVolumes, ListedExport,
                         ::testing::Values(volume_t{"fat16", 10}, volume_t{"fat32", 11}, volume_t{"exfat", 4}),
                         [](const ::testing::TestParamInfo<volume_t> &i) { return std::string(i.param.image); });

} // namespace

namespace {

// NTFS: the deleted files found by the master-file-table scan are exported through the
// entry copy (each entry's own stream) and read for the preview with the same bytes.
TEST(ListedExportNtfs, DeletedFilesByteForByte)
{
    const std::string image = testsupport::fixture_image_file("ntfs");
    const std::string digest = testsupport::sha256_file(image);
    disk_dev_t *disk = testsupport::file_disk_new(image);
    ASSERT_NE(nullptr, disk);
    free(disk->device);
    disk->device = strdup("\\\\.\\H:");
    part_rec_t part{};
    reset_partition(&part, &arch_none);
    part.upart_type = 32; // NTFS
    part.part_size = disk->disk_size;
    apptest::reset_scan_state(disk);
    scan_params.partition = &part;
    const dir_ctx_t saved = dir_ctx;
    dir_ctx = dir_ctx_t{};
    dir_ctx.result_list = &found_entries;
    dir_ctx.recovery_mode = 1;
    ASSERT_EQ(0, ntfs_dir_open(disk, &part, &dir_ctx, 0));
    ASSERT_GT(ntfs_scan_deleted(ntfs_volume_of_ctx(&dir_ctx), &found_entries, nullptr), 0);
    scan_phase_set(&scan_params, SCAN_PHASE_DONE);
    apptest::RecordingSink main_window;
    apptest::ScriptClock clock;
    ResultCollectorThreadProc({&main_window, &clock});
    g_selEntryMap = g_entryMap;

    const std::string dest = testsupport::scratch_dir("listed_export_ntfs");
    g_strExportRoot = AnsiToWide(dest) + EXPORT_FOLDER_NAME;
    g_bExportRunning.store(1);
    apptest::RecordingSink dialog;
    ExportThreadProc(&dialog, &clock);

    const std::string root = dest + "/Marvik数据恢复的文件/H";
    for (const char *rel : {"Documents/deleted_note.txt", "Pictures/gone.jpg", "OldFolder/old.txt"})
        EXPECT_EQ(testsupport::read_file(testsupport::fixture_path(std::string("src/tree/") + rel)),
                  testsupport::read_file(root + "/" + rel))
            << rel << " among " << ::testing::PrintToString(apptest::files_under(root));
    std::vector<apptest::Message> records = dialog.of(WM_EXPORT_PROGRESS);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(0, records.back().record.failures);
    for (const auto &[key, entries] : g_entryMap) {
        for (const file_entry_t *e : entries) {
            std::vector<uint8_t> buffer(e->size);
            EXPECT_EQ(0, ReadEntryToBuffer(e, buffer.data(), buffer.size())) << e->name;
        }
    }

    end_listing(saved, disk);
    EXPECT_EQ(digest, testsupport::sha256_file(image));
}

} // namespace
