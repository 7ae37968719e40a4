// The export dialog through the real worker onto a destination whose every sync waits
// for the test (a slow stick's flush): from the moment every file is copied until the
// worker's last record, the dialog says the files are being written to the disk.
#include "scan_page_fixture.h"

#include "app/ansi_text.h"
#include "app/dlg_do_export.h"
#include "app/export_worker.h"
#include "file_recovery/carve/scan_params.h"
#include "file_recovery/fs/dir_ctx.h"
#include "file_recovery/fs/unfinished_batch.h"
#include "file_recovery/fs/unfinished_output.h"
#include "support/fixtures.h"
#include "support/held_sync_mount.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace scanpage {
namespace {

// A file system's copy as the export calls it: the entry's name, one byte.
int copy_one_byte(disk_dev_t *, const part_rec_t *, dir_ctx_t *ctx, const file_entry_t *entry)
{
    unfinished_output_t out;
    if (!unfinished_output_open(ctx->output_folder, entry->name, false, &out))
        return DIR_COPY_FAILED;
    fputc('x', out.file);
    return unfinished_output_finish(&out, nullptr) ? DIR_COPY_OK : DIR_COPY_FAILED;
}

size_t files_under(const std::string &folder)
{
    size_t n = 0;
    std::error_code ec;
    for (const auto &f : std::filesystem::recursive_directory_iterator(folder, ec))
        n += f.is_regular_file();
    return n;
}

struct ExportLastWaitTest : ScanPageTest {
    disk_dev_t disk{};
    part_rec_t part{}; // no file system of its own: the copies go through copy_one_byte
    std::vector<file_entry_t *> entries;
    disk_dev_t *savedDisk = nullptr;
    part_rec_t *savedPart = nullptr;
    decltype(dir_ctx.copy_file) savedCopy = nullptr;

    void SetUp() override
    {
        ScanPageTest::SetUp();
        savedDisk = scan_params.disk;
        savedPart = scan_params.partition;
        savedCopy = dir_ctx.copy_file;
        scan_params.disk = &disk;
        scan_params.partition = &part;
        dir_ctx.copy_file = copy_one_byte;
        g_nExportError.store(0);
        g_nExportReadErrors.store(0);
    }
    void TearDown() override
    {
        g_selEntryMap.clear();
        for (file_entry_t *e : entries) {
            free(e->name);
            free(e);
        }
        scan_params.disk = savedDisk;
        scan_params.partition = savedPart;
        dir_ctx.copy_file = savedCopy;
        g_bExportRunning.store(0);
        ScanPageTest::TearDown();
    }
    void tick(unsigned files)
    {
        const size_t first = entries.size();
        for (unsigned i = 0; i < files; i++) {
            auto *e = static_cast<file_entry_t *>(calloc(1, sizeof(file_entry_t)));
            e->name = strdup(("/f" + std::to_string(i) + ".txt").c_str());
            e->size = 1;
            entries.push_back(e);
        }
        g_selEntryMap.clear();
        g_selEntryMap[L"C:"].assign(entries.begin() + static_cast<ptrdiff_t>(first), entries.end());
    }
};

// One file, and files named in several batches: at every sync that waits once every
// file is copied (the last files' own, and their names'), the dialog says the files are
// being written to the disk, with no end text or button; the end comes with the last
// record, every file named.
TEST_F(ExportLastWaitTest, WritingToTheDiskIsShownThroughTheWholeLastWait)
{
    for (unsigned files : {1u, 2 * UNFINISHED_BATCH_FILES + 5}) {
        SCOPED_TRACE(std::to_string(files) + " files");
        testsupport::held_sync_mount dest(testsupport::scratch_dir("export_last_wait_" + std::to_string(files)));
        if (!dest.skipped.empty())
            GTEST_SKIP() << dest.skipped;
        tick(files);
        g_strExportRoot = AnsiToWide(dest.path) + EXPORT_FOLDER_NAME;
        g_bExportRunning.store(1);
        const std::string writing = "文件正在写入磁盘，请稍候...";
        int lastWaits = 0; // syncs that waited once every file was copied
        std::string end;
        CDoExportDlg dlg(static_cast<int>(files), L"", &SystemClock());
        ModalDriver driver;
        driver.then([&](SHostDialog &d) {
            auto &e = dynamic_cast<CDoExportDlg &>(d);
            SWindow *text = d.FindChildByName(L"pro_text");
            for (int letGo = 0; !::testing::Test::HasFailure(); letGo++) {
                pump_until([&] { return e.m_bFinished == 1 || dest.waited() > letGo; });
                if (e.m_bFinished == 1)
                    break;
                if (files_under(dest.folder) == files) {
                    lastWaits++;
                    EXPECT_EQ(writing, utf8(text->GetWindowText())) << "wait " << letGo;
                    EXPECT_FALSE(d.FindChildByName(L"btn_dir_cancel")->IsVisible());
                }
                dest.let_one_go();
            }
            dest.let_all_go(); // a failure above leaves nothing waiting
            pump_until([&] { return e.m_bFinished == 1; });
            end = utf8(text->GetWindowText());
            ModalDriver::Press(d, L"btn_dir_cancel");
        });
        dlg.DoModal();
        EXPECT_EQ(0u, driver.pending());
        EXPECT_EQ("恢复完成，共导出 " + std::to_string(files) + " 个文件。", end);
        EXPECT_EQ(files, files_under(dest.folder + "/" + WideToAnsi(EXPORT_FOLDER_NAME + 1) + "/C"));
        // The last files' sync, and their names'.
        EXPECT_GE(lastWaits, 2);
    }
}

} // namespace
} // namespace scanpage
