// The listed-file road on the fixture volumes made by the real tools: the volume is
// listed (all entries), the collector files the entries, everything is ticked and
// exported through the file system's own copy. Each file lands at its volume and folder
// path with ':' removed, byte for byte the file that was written, and reads the same
// into memory for the preview; the image is unchanged. A stop or a kill during a large
// file leaves nothing under a real name that is not whole.
#include "app_test_util.h"

#include "app/ansi_text.h"
#include "app/export_worker.h"
#include "app/preview_read.h"
#include "app/scan_workers.h"
#include "file_recovery/fs/ntfs/ntfs.h"
#include "file_recovery/fs/unfinished_output.h"
#include "file_recovery/partition/part_list.h"
#include "file_recovery/tables/part_tables.h"
#include "support/fixtures.h"
#include "support/mem_disk.h"
#include "support/read_watch.h"
#include "support/stop_export_manifest.h"
#include "support/test_disks.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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

// ---- A stop or a kill while the large file of the stop-export volume is copied ------

namespace {

// The stop-export volume's files under an export root: each file under a real name
// must be its source (by its manifest's digest); what else lies there is returned.
std::vector<std::string> not_whole_under(const std::string &root)
{
    std::map<std::string, std::string> digests;
    for (const auto &f : testsupport::read_stop_export_manifest())
        digests["G/" + f.path] = f.sha256;
    std::vector<std::string> others;
    for (const std::string &rel : apptest::files_under(root)) {
        auto it = digests.find(rel);
        if (it == digests.end() || testsupport::sha256_file(root + "/" + rel) != it->second)
            others.push_back(rel);
    }
    return others;
}

// A stop inside the large file: the copy reads none of it after the stop, removes what
// it wrote, and the file counts as neither exported nor failed; the files before it are
// whole and no final record is sent.
TEST(ListedExportStop, AStopInsideALargeFileLeavesOnlyTheWholeFilesBeforeIt)
{
    const auto files = testsupport::read_stop_export_manifest();
    ASSERT_EQ(3u, files.size());
    ListedRoad road("stop-export-fat32", 11);
    ASSERT_EQ(3u, road.ticked);
    const std::string dest = testsupport::scratch_dir("listed_export_stop");
    g_strExportRoot = AnsiToWide(dest) + EXPORT_FOLDER_NAME;
    g_bExportRunning.store(1);
    {
        // The user stops during the 100th of the file's 16384 clusters.
        testsupport::read_watch_t large(road.disk, files[2].at, files[2].at + files[2].size, &g_bExportRunning, 100);
        ExportThreadProc(&road.dialog, &road.clock);
        EXPECT_EQ(100u, large.reads);
        EXPECT_EQ(0u, large.after_stop);
    }
    EXPECT_TRUE(road.dialog.of(WM_EXPORT_PROGRESS).empty());
    EXPECT_EQ(0, g_nExportError.load());
    const std::string root = dest + "/Marvik数据恢复的文件";
    EXPECT_EQ((std::vector<std::string>{"G/a note.txt", "G/b photo.jpg"}), apptest::files_under(root));
    EXPECT_TRUE(not_whole_under(root).empty());
}

// Run by the test below in a child process: the export of the stop-export volume into
// the folder RECOVERY_KILLED_EXPORT names, its large file read slowly, until killed.
void export_until_killed(const std::string &dest)
{
    const auto files = testsupport::read_stop_export_manifest();
    ListedRoad road("stop-export-fat32", 11);
    // Slowly, and never stopped.
    testsupport::read_watch_t large(road.disk, files[2].at, files[2].at + files[2].size, &g_bExportRunning, 0, 2);
    road.export_to(dest);
    _exit(3); // never reached unless nobody kills it
}

// The export killed (SIGKILL) while it copies the large file: every file under a real
// name is whole, and the large file's copy lies under its temporary name.
TEST(ListedExportKill, AKilledExportLeavesNothingUnderARealNameThatIsNotWhole)
{
    if (const char *dest = std::getenv("RECOVERY_KILLED_EXPORT")) {
        export_until_killed(dest);
        return;
    }
    const std::string dest = testsupport::scratch_dir("listed_export_killed");
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; e++)
        env.emplace_back(*e);
    env.push_back("RECOVERY_KILLED_EXPORT=" + dest);
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = "/proc/self/exe";
    std::string filter = "--gtest_filter=ListedExportKill.*";
    char *argv[] = {exe.data(), filter.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(0, posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()));
    // Killed once a good part of the large file is written under its temporary name.
    const std::string unfinished = dest + "/Marvik数据恢复的文件/G/Videos/" + unfinished_name("holiday.bin");
    const auto started = std::chrono::steady_clock::now();
    std::error_code ec;
    while (std::filesystem::file_size(unfinished, ec) < (256u << 10) || ec) {
        int status = 0;
        ASSERT_EQ(0, waitpid(pid, &status, WNOHANG)) << "the export ended by itself: " << status;
        ASSERT_LT(std::chrono::steady_clock::now() - started, std::chrono::minutes(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(0, kill(pid, SIGKILL));
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    const std::string root = dest + "/Marvik数据恢复的文件";
    EXPECT_EQ((std::vector<std::string>{"G/Videos/" + unfinished_name("holiday.bin")}), not_whole_under(root));
    EXPECT_EQ((std::vector<std::string>{"G/Videos/" + unfinished_name("holiday.bin"), "G/a note.txt", "G/b photo.jpg"}),
              apptest::files_under(root));
    EXPECT_LT(std::filesystem::file_size(unfinished), testsupport::read_stop_export_manifest()[2].size);
}

} // namespace
