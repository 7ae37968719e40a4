// The whole road on volumes made by the real tools: the scan page's start runs the scan
// thread, the result collector and the progress ticker; every file the model shows is
// ticked and exported. Each listed file lands at its volume and folder path with ':'
// removed, byte for byte the file that was written; each carved file lands at
// "<volume> 深度扫描结果/<category>/<ext>/NNNNNNN.<ext>" and holds the file that was
// written into free space; the last progress record counts them all; the image is
// unchanged. The volumes are fixture images mapped as drive letters.
#include "app_test_util.h"

#include "app/ansi_text.h"
#include "app/export_worker.h"
#include "app/file_type.h"
#include "app/recovery_util.h"
#include "app/scan_handler.h"
#include "file_recovery/partition/part_tables.h"

#include "support/fixtures.h"
#include "support/freespace_manifest.h"
#include "support/mem_disk.h"
#include "support/test_disks.h"

#include <algorithm>
#include <set>

namespace {

using namespace apptest;

struct RoadCase {
    const char *image;
    uint32_t mode;
    char letter; // the volume's drive letter in the map below
};

// The three volumes as the machine's drive letters.
const char *const kVolumes[] = {"freespace-fat32", "freespace-exfat", "freespace-ntfs"};
const char kLetters[] = {'G', 'H', 'I'};

void PrintTo(const RoadCase &c, std::ostream *os)
{
    *os << c.image << " mode " << c.mode;
}

class WholeRoad : public ::testing::TestWithParam<RoadCase> {
protected:
    void SetUp() override
    {
        SetFileTypeMapForTest(LoadFileTypeMapFile(std::string(RECOVERY_SOURCE_DIR) + "/uires/xml/FileType.xml"));
        ResetRecoveryState();
    }
    void TearDown() override
    {
        // No volumes left (also after a failure part way).
        setenv("RECOVERY_VOLUMES", "", 1);
        RebuildDiskList();
        unsetenv("RECOVERY_VOLUMES");
        g_selEntryMap.clear();
        g_selFoundFileMap.clear();
        reset_scan_state(nullptr);
        scan_params.partition = nullptr;
        SetFileTypeMapForTest({});
    }
};

// The folder an export puts a file of this key in: the key with every ':' removed.
std::string export_folder(const std::wstring &key)
{
    std::wstring folder;
    for (wchar_t c : key)
        if (c != L':')
            folder += c;
    return WideToAnsi(folder);
}

TEST_P(WholeRoad, EveryTickedFileIsExportedByteForByte)
{
    const RoadCase c = GetParam();
    const testsupport::freespace_manifest_t m = testsupport::read_freespace_manifest(c.image);
    const std::string image = testsupport::fixture_image_file(c.image);
    const std::string digest = testsupport::sha256_file(image);

    // The volumes mapped as letters and listed as the disk page lists them (each in a
    // read cache); the selected one's table detected.
    std::string map;
    for (size_t i = 0; i < 3; i++)
        map += std::string(map.empty() ? "" : ";") + kLetters[i] + "=" + testsupport::fixture_image_file(kVolumes[i]);
    setenv("RECOVERY_VOLUMES", map.c_str(), 1);
    ResetRecoveryState();
    RebuildDiskList();
    const std::string device = std::string("\\\\.\\") + c.letter + ":";
    disk_dev_t *disk = nullptr;
    for (disk_node_t *node = disk_list; node != nullptr; node = node->next)
        if (device == node->disk->device)
            disk = node->disk;
    ASSERT_NE(nullptr, disk) << device;
    testsupport::disk_spy_attach(disk);
    detect_partition_table(disk);
    reset_scan_state(disk);
    scan_params.recovery_mode = c.mode;

    // The scan page's start: scan thread, collector and ticker; then its wait for them.
    RecordingSink main_window;
    FastClock clock;
    {
        CScanHandler handler(&main_window, &clock, PollingStopWaiter);
        handler.StartScan();
        PollingStopWaiter([&] {
            bool full = false;
            for (const Message &msg : main_window.of(WM_SCAN_PROGRESS))
                full |= msg.progress == SCAN_PROGRESS_FULL;
            return full && g_bEntryCollectorBusy.load() == 0 && g_bFoundCollectorBusy.load() == 0;
        });
        handler.StopScanAndWait();
    }
    ASSERT_EQ(SCAN_PHASE_DONE, scan_phase_get(&scan_params));

    // Everything ticked.
    size_t listed = 0, carved = 0;
    {
        std::lock_guard<std::mutex> lock(ResultMapMutex());
        g_selEntryMap = g_entryMap;
        g_selFoundFileMap = g_foundFileMap;
    }
    for (const auto &kv : g_selEntryMap)
        listed += kv.second.size();
    for (const auto &kv : g_selFoundFileMap)
        carved += kv.second.size();
    EXPECT_EQ(m.placed.size(), carved);

    const std::string dest = testsupport::scratch_dir(std::string("whole_road_") + c.image + "_" + std::to_string(c.mode));
    g_strExportRoot = AnsiToWide(dest) + EXPORT_FOLDER_NAME;
    g_bExportRunning.store(1);
    RecordingSink dialog;
    ExportThreadProc(&dialog, &clock);
    const std::string root = dest + "/Marvik数据恢复的文件";
    const std::string volume(1, c.letter);

    // Listed files: mode 1 the deleted ones, mode 3 all of them, at G/<path>.
    std::vector<std::string> expected = m.deleted;
    if (c.mode == 3)
        expected.insert(expected.end(), m.live.begin(), m.live.end());
    EXPECT_GE(listed, expected.size());
    for (const std::string &path : expected) {
        const std::string got = root + "/" + volume + "/" + path;
        EXPECT_EQ(testsupport::read_file(testsupport::fixture_path("src/freespace/tree/" + path)),
                  testsupport::read_file(got))
            << got;
    }

    // Carved files: in their category folder, named by their sector, holding the file
    // that was written there (a format that does not know its size brings the free
    // space after it, which is zeros).
    for (const auto &[key, files] : g_selFoundFileMap) {
        for (const carved_file_t *f : files) {
            const std::string ext = f->extension;
            EXPECT_EQ(AnsiToWide(volume) + L":" CARVED_FOLDER_SUFFIX + std::wstring(GetFileTypeName(GetFileType(AnsiToWide(ext), CATEGORY_BY_EXTENSION))) +
                          L"/" + AnsiToWide(ext),
                      key);
            char name[64];
            snprintf(name, sizeof(name), "%07u.%s", static_cast<uint32_t>(f->location.start / 512), ext.c_str());
            const std::vector<uint8_t> got = testsupport::read_file(root + "/" + export_folder(key) + "/" + name);
            auto placed = std::find_if(m.placed.begin(), m.placed.end(),
                                       [&](const testsupport::freespace_placed_t &p) { return p.offset == f->location.start; });
            ASSERT_NE(m.placed.end(), placed) << name;
            ASSERT_GE(got.size(), placed->size) << name;
            EXPECT_EQ(placed->sha256, testsupport::sha256_bytes(got.data(), placed->size)) << name;
            EXPECT_TRUE(std::all_of(got.begin() + static_cast<long>(placed->size), got.end(), [](uint8_t b) { return b == 0; }))
                << name;
            // TIFF files carry no size; JPEG and WAV end where they end.
            if (ext != "tif") {
                EXPECT_EQ(placed->size, got.size()) << name;
            }
        }
    }

    std::vector<Message> records = dialog.of(WM_EXPORT_PROGRESS);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(static_cast<int32_t>(listed + carved), records.back().record.processed);
    EXPECT_EQ(0, records.back().record.failures);
    EXPECT_EQ(listed + carved, files_under(dest).size());

    EXPECT_EQ(0u, testsupport::disk_spy_writes(disk));
    // The disk page's refresh with no volumes left: the listing (an NTFS mount over the
    // volume) is released before the volume is closed.
    setenv("RECOVERY_VOLUMES", "", 1);
    RebuildDiskList();
    EXPECT_EQ(nullptr, disk_list);
    unsetenv("RECOVERY_VOLUMES");
    EXPECT_EQ(digest, testsupport::sha256_file(image));
}

INSTANTIATE_TEST_SUITE_P(FreeSpaceVolumes, WholeRoad,
                         ::testing::Values(RoadCase{"freespace-fat32", 1, 'G'}, RoadCase{"freespace-fat32", 3, 'G'},
                                           RoadCase{"freespace-exfat", 1, 'H'}, RoadCase{"freespace-exfat", 3, 'H'},
                                           RoadCase{"freespace-ntfs", 1, 'I'}, RoadCase{"freespace-ntfs", 3, 'I'}),
                         [](const ::testing::TestParamInfo<RoadCase> &i) {
                             std::string name = i.param.image;
                             return name.substr(name.find('-') + 1) + "_mode" + std::to_string(i.param.mode);
                         });

} // namespace
