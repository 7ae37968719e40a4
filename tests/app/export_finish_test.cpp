// Carved files are exported with their true length: the format's final check runs on
// the written copy and cuts it, a rejected file keeps what was carved, and the rename
// step names a file from its content. The volume holds a TIFF by ImageMagick and one
// by tiffcp (SHORT strip byte counts), each followed by 1 MiB of random bytes and a
// JPEG, deleted from a FAT32 volume (tests/fixtures/make/60-export-finish.sh).
#include "app_test_util.h"

#include "app/ansi_text.h"
#include "app/export_worker.h"
#include "app/file_type.h"
#include "app/recovery_util.h"
#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/tiff.h"
#include "platform/path.h"

#include "support/fixtures.h"
#include "support/freespace_manifest.h"
#include "support/log_capture.h"
#include "support/mem_disk.h"
#include "support/test_disks.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

using namespace apptest;

const char *const kImage = "export-finish-fat32";
const char *const kRoot = "Marvik数据恢复的文件";

const testsupport::freespace_placed_t &placed(const testsupport::freespace_manifest_t &m, const std::string &name)
{
    for (const auto &p : m.placed)
        if (p.name == name)
            return p;
    ADD_FAILURE() << name << " is not in the manifest";
    static const testsupport::freespace_placed_t none{};
    return none;
}

struct Volume {
    const char *name;
    bool raw; // the FAT32 volume's data area alone: no file system
};

void PrintTo(const Volume &v, std::ostream *os)
{
    *os << v.name;
}

class ExportFinishRoad : public RoadTest, public ::testing::WithParamInterface<Volume> {};

// Scanned, everything ticked and exported through the export worker: each TIFF and
// each JPEG is byte for byte the file that was deleted, the random bytes after a TIFF
// are not in it, and every file counts as exported.
TEST_P(ExportFinishRoad, TiffsEndWhereTheirStructureEnds)
{
    const Volume v = GetParam();
    const testsupport::freespace_manifest_t m = testsupport::read_freespace_manifest(kImage);
    std::string image = testsupport::fixture_image_file(kImage);
    uint64_t shift = 0;
    if (v.raw) {
        const std::vector<uint8_t> whole = testsupport::read_file(image);
        ASSERT_GT(whole.size(), m.heap_start);
        image = testsupport::scratch_dir("export_finish_raw_volume") + "/raw.img";
        ASSERT_TRUE(testsupport::write_file(image, whole.data() + m.heap_start, whole.size() - m.heap_start));
        shift = m.heap_start;
    }
    const std::string dest = testsupport::scratch_dir(std::string("export_finish_") + v.name);
    RoadRun run;
    ASSERT_NO_FATAL_FAILURE(run_road("J=" + image, 'J', 1, dest, &run));
    const std::string root = dest + "/" + kRoot;

    for (const char *name : {"convert.tif", "after-convert.jpg", "tiffcp-short.tif", "after-tiffcp.jpg"}) {
        const testsupport::freespace_placed_t &p = placed(m, name);
        const carved_file_t *found = nullptr;
        std::string folder;
        for (const auto &[key, files] : g_selFoundFileMap)
            for (const carved_file_t *f : files)
                if (f->location.start + shift == p.offset) {
                    found = f;
                    folder = export_folder(key);
                }
        ASSERT_NE(nullptr, found) << name << " was not carved";
        const std::vector<uint8_t> got = testsupport::read_file(root + "/" + folder + "/" + found->name);
        EXPECT_EQ(p.size, got.size()) << name;
        EXPECT_EQ(p.sha256, testsupport::sha256_bytes(got.data(), got.size())) << name;
    }
    expect_all_exported(run, dest);
    unmap_volumes();
}

INSTANTIATE_TEST_SUITE_P(Volumes, ExportFinishRoad,
                         ::testing::Values(Volume{"fat32", false}, Volume{"raw", true}),
                         [](const ::testing::TestParamInfo<Volume> &i) { return std::string(i.param.name); });

// Found files handed to the export worker as the collector hands them, over the same
// volume in memory.
struct ExportFinishTest : ImageVolumeTest {
    testsupport::freespace_manifest_t m;
    std::string dest, root;
    ScriptClock clock;
    RecordingSink dialog;

    ExportFinishTest() { image_name = kImage; }
    void SetUp() override
    {
        ImageVolumeTest::SetUp();
        scan_params.blocksize = 512;
        SetFileTypeMapForTest(LoadFileTypeMapFile(std::string(RECOVERY_SOURCE_DIR) + "/uires/xml/FileType.xml"));
        m = testsupport::read_freespace_manifest(kImage);
        dest = testsupport::scratch_dir(std::string("export_finish_") +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
        root = dest + "/" + kRoot;
        g_strExportRoot = AnsiToWide(dest) + EXPORT_FOLDER_NAME;
        g_bExportRunning.store(1);
    }
    void TearDown() override
    {
        g_selEntryMap.clear();
        g_selFoundFileMap.clear();
        SetFileTypeMapForTest({});
        ImageVolumeTest::TearDown();
    }
    // A found copy of a file of the volume, as the pass leaves it.
    const carved_file_t *found(const std::string &placed_name, const char *extension, const format_desc_t *descriptor,
                               uint64_t size, uint64_t expected = 0, final_check_t final_check = nullptr,
                               rename_t rename = nullptr)
    {
        const uint64_t start = placed(m, placed_name).offset;
        char name[32];
        snprintf(name, sizeof(name), "%07u.%s", static_cast<unsigned>(start / 512), extension);
        return add_found(name, extension, start, size, expected, [&](carved_file_t *f) {
            f->descriptor = descriptor;
            f->final_check = final_check;
            f->rename = rename;
        });
    }
    std::vector<uint8_t> volume_bytes(uint64_t start, uint64_t length) const
    {
        return std::vector<uint8_t>(image.begin() + static_cast<long>(start),
                                    image.begin() + static_cast<long>(start + length));
    }
};

// A TIFF cut short by the carve (the next header came inside it): its final check
// rejects it, and it is exported as carved, logged, and counted as exported.
TEST_F(ExportFinishTest, ARejectedFileKeepsWhatWasCarved)
{
    const carved_file_t *f = found("convert.tif", "tif", &format_tif, 40960, 0, final_check_tiff);
    collect_and_tick_all();
    testsupport::LogCapture log;
    ExportThreadProc(&dialog, &clock);

    const std::string path = "/C 深度扫描结果/图像/tif/" + std::string(f->name);
    EXPECT_EQ(volume_bytes(f->location.start, 40960), testsupport::read_file(root + path));
    // The log names the file as the system builds its path.
    EXPECT_NE(std::string::npos, log.text().find(WideToAnsi(g_strExportRoot) + path +
                                                 ": its format's final check rejects it; kept as carved (40960 bytes)"))
        << log.text();
    ASSERT_EQ(2u, dialog.of(WM_EXPORT_PROGRESS).size()); // before the last naming, and the final
    EXPECT_EQ(1, dialog.of(WM_EXPORT_PROGRESS)[1].record.processed);
    EXPECT_EQ(0, dialog.of(WM_EXPORT_PROGRESS)[1].record.failures);
    EXPECT_EQ(40960u, dialog.of(WM_EXPORT_PROGRESS)[1].record.bytes);
}

// A rename step that names the file from its content ("JFIF", the JPEG's first
// segment): the export lands under that name, numbered because a file of that name is
// already there, which keeps its bytes; the log says where the file went.
void rename_after_segment(const char *path)
{
    char head[11] = {};
    FILE *f = fopen(host_path(path).c_str(), "rb");
    if (f == nullptr)
        return;
    const size_t got = fread(head, 1, sizeof(head), f);
    fclose(f);
    rename_file_with_text(path, head, static_cast<uint32_t>(got), 6, nullptr, 1, 0);
}

TEST_F(ExportFinishTest, TheRenameStepNamesTheExportedFile)
{
    const testsupport::freespace_placed_t &jpeg = placed(m, "after-convert.jpg");
    const carved_file_t *f = found("after-convert.jpg", "jpg", &format_jpg, 7168, jpeg.size, nullptr, rename_after_segment);
    collect_and_tick_all();
    const std::string folder = root + "/C 深度扫描结果/图像/jpg/";
    const std::string base = std::string(f->name).substr(0, 7);
    ASSERT_TRUE(fs::create_directories(folder));
    ASSERT_TRUE(testsupport::write_file(folder + base + "_JFIF.jpg", "old", 3));
    testsupport::LogCapture log;
    ExportThreadProc(&dialog, &clock);

    EXPECT_EQ((std::vector<uint8_t>{'o', 'l', 'd'}), testsupport::read_file(folder + base + "_JFIF.jpg"));
    const std::vector<uint8_t> got = testsupport::read_file(folder + base + "_JFIF (1).jpg");
    EXPECT_EQ(jpeg.sha256, testsupport::sha256_bytes(got.data(), got.size()));
    EXPECT_NE(std::string::npos, log.text().find(std::string(f->name) + " exported as " + WideToAnsi(g_strExportRoot) +
                                                 "/C 深度扫描结果/图像/jpg/" + base + "_JFIF (1).jpg"))
        << log.text();
    EXPECT_EQ(2u, files_under(root).size());
    EXPECT_EQ(0, dialog.of(WM_EXPORT_PROGRESS).back().record.failures);
}

} // namespace
