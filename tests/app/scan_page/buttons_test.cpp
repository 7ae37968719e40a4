// The page's back and recover buttons, pressed by mouse, their dialogs answered by the
// modal-dialog driver: back stops a running carving pass and throws the scan away (its
// prompt's close button keeps it); recover needs a tick, asks for a folder and exports
// every ticked file as it is on the volume.
#include "scan_page_fixture.h"

#include "app/ansi_text.h"
#include "app/dlg_do_export.h"
#include "app/export_worker.h"
#include "app/file_type.h"
#include "file_recovery/carve/found_file_list.h"
#include "file_recovery/carve/scan_params.h"
#include "support/fixtures.h"
#include "support/freespace_manifest.h"
#include "support/held_sync_mount.h"
#include "support/scan_state.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

namespace scanpage {
namespace {

void press(SWindow *w)
{
    CRect r = w->GetWindowRect();
    kit_input::click(w, CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
}

size_t model_files()
{
    std::lock_guard<std::mutex> lock(ResultMapMutex());
    size_t n = 0;
    for (const auto &kv : g_entryMap)
        n += kv.second.size();
    for (const auto &kv : g_foundFileMap)
        n += kv.second.size();
    return n;
}

TEST_F(ScanPageTest, BackDuringCarvingThrowsTheScanAway)
{
    disk_dev_t *disk = scanned_volume().disk;
    fresh_scan_state(disk);
    scan_params.recovery_mode = 3;
    PageWindow &w = open_page(&fastClock);
    CScanHandler &h = w.handler;
    h.StartScan();
    // Paused from the start, so that the carving pass waits at its first block however
    // slowly this thread gets there: the stop meets it running.
    press(h.m_pBtnPause);
    pump_until([&] { return scan_phase_get(&scan_params) == SCAN_PHASE_CARVING && h.m_pBtnBack->IsVisible(); });

    ModalDriver driver;
    driver.press(L"btn_close");
    press(h.m_pBtnBack);
    EXPECT_EQ(std::vector<SStringW>{L"LAYOUT:XML_DOUPDATE"}, driver.opened);
    EXPECT_TRUE(h.ThreadsAlive());
    EXPECT_EQ(2, w.FindChildByName2<STabCtrl>(L"tab_main")->GetCurSel());
    EXPECT_EQ(1, h.m_scanStarted);
    EXPECT_EQ(SCAN_PHASE_CARVING, scan_phase_get(&scan_params));
    EXPECT_NE(0u, model_files());

    driver.press(L"btn_dir_ok");
    press(h.m_pBtnBack);
    EXPECT_EQ(0u, driver.pending());
    EXPECT_FALSE(h.ThreadsAlive());
    EXPECT_EQ(0, g_bEntryCollectorBusy.load());
    EXPECT_EQ(0, g_bFoundCollectorBusy.load());
    EXPECT_EQ(RUN_CONTROL_RUN, run_control_get(&scan_params));
    EXPECT_EQ(SCAN_PHASE_LISTING, scan_phase_get(&scan_params));
    EXPECT_EQ(0u, model_files());
    EXPECT_EQ(&found_file_list, found_file_list_next(&found_file_list));
    EXPECT_TRUE(list_is_empty(&found_entries));
    EXPECT_EQ(1, w.FindChildByName2<STabCtrl>(L"tab_main")->GetCurSel());
    EXPECT_EQ(0, h.m_scanStarted);
    EXPECT_EQ(0, h.m_pTree->GetCount());
    EXPECT_EQ(0, h.m_pFileList->GetItemCount());
    // The stopped scan's last ticks, handled after the reset, change nothing.
    pump_for(50);
    EXPECT_EQ("已发现文件数：0 已用时间：00分00秒 预计需要时间：00分00秒", utf8(h.m_pProText->GetWindowText()));
    EXPECT_EQ("您已勾选文件数：0 个", utf8(h.m_pGuideText->GetWindowText()));
    EXPECT_EQ(0, h.m_pProgress->GetValue());

    // A new scan at once: every file once.
    h.StartScan();
    pump_until([] {
        return scan_phase_get(&scan_params) == SCAN_PHASE_DONE && g_bEntryCollectorBusy.load() == 0 &&
               g_bFoundCollectorBusy.load() == 0;
    });
    h.StopScanAndWait();
    run_control_reset(&scan_params);
    EXPECT_EQ(kScannedTree, tree_dump(h.m_pTree));
    EXPECT_EQ(12u, model_files());
    forget_scanned_volume();
}

// The ticks the stopped scan's ticker posted last arrive after the page was reset: they
// leave its texts and bar as they are before a scan.
TEST_F(ScanPageTest, TicksOfAStoppedScanLeaveTheResetPage)
{
    EmptyModel model;
    fresh_scan_state(nullptr);
    PageWindow &w = open_page(&fastClock);
    CScanHandler &h = w.handler;
    h.m_scanBody = [] {
        scan_phase_set(&scan_params, SCAN_PHASE_CARVING);
        while (run_control_get(&scan_params) != RUN_CONTROL_STOP)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        scan_phase_set(&scan_params, SCAN_PHASE_DONE);
    };
    h.StartScan();
    pump_until([&] { return h.m_pBtnBack->IsVisible(); });
    ModalDriver driver;
    driver.press(L"btn_dir_ok");
    press(h.m_pBtnBack);
    EXPECT_EQ(1, h.m_running);
    pump_for(50);
    EXPECT_EQ("已发现文件数：0 已用时间：00分00秒 预计需要时间：00分00秒", utf8(h.m_pProText->GetWindowText()));
    EXPECT_EQ(0, h.m_pProgress->GetValue());
}

TEST_F(ScanPageTest, RecoverExportsEveryTickedFile)
{
    CScanHandler &h = open_scanned_page(&fastClock).handler;
    ModalDriver driver;
    // Nothing ticked: a hint, no dialog.
    press(h.m_pPage->FindChildByName(L"btn_scan_rec"));
    ASSERT_EQ(1u, shell.calls.size());
    EXPECT_EQ(L"请勾选需要恢复的文件", shell.calls[0].text);
    EXPECT_EQ(L"提示", shell.calls[0].caption);
    EXPECT_EQ(MB_OK | MB_ICONINFORMATION, shell.calls[0].type);
    EXPECT_TRUE(driver.opened.empty());

    for (const wchar_t *root : {L"G:", L"G: 深度扫描结果"})
        h.m_pTree->OnUserCheck(item_of(h, root), TRUE);
    const std::string dest = testsupport::scratch_dir("scan_page_recover");
    TestFiles arrival;
    shell.folderAnswers = {AnsiToWide(dest)};
    driver
        .then([&](SHostDialog &d) {
            ModalDriver::Press(d, L"btn_dir_choice");
            EXPECT_EQ(AnsiToWide(dest), d.FindChildByName(L"dir_edit")->GetWindowText());
            ModalDriver::Press(d, L"btn_dir_ok");
        })
        .then([&](SHostDialog &d) {
            auto &e = dynamic_cast<CDoExportDlg &>(d);
            // A carved picture arriving under a fully ticked folder meanwhile: the
            // selection the export reads stays as it is, the folder is partly ticked.
            arrival.found(L"G: 深度扫描结果/图像/jpg", "0999999.jpg", 100);
            h.OnFoundBatch(new FoundBatch{L"G: 深度扫描结果/图像/jpg"});
            EXPECT_EQ(2u, g_selFoundFileMap[L"G: 深度扫描结果/图像/jpg"].size());
            EXPECT_EQ(2, h.m_pTree->GetCheckState(item_of(h, L"G: 深度扫描结果/图像/jpg")));
            EXPECT_EQ("您已勾选文件数：12个", utf8(h.m_pGuideText->GetWindowText()));
            pump_until([&] { return e.m_bFinished == 1; });
            EXPECT_EQ("恢复完成，共导出 12 个文件。", utf8(d.FindChildByName(L"pro_text")->GetWindowText()));
            EXPECT_EQ(100, d.FindChildByName2<SProgress>(L"prog_test")->GetValue());
            ModalDriver::Press(d, L"btn_dir_cancel");
        });
    press(h.m_pPage->FindChildByName(L"btn_scan_rec"));
    EXPECT_EQ((std::vector<SStringW>{L"LAYOUT:XML_GETREADYREC", L"LAYOUT:XML_DOEXPORT"}), driver.opened);
    EXPECT_EQ(0u, driver.pending());
    EXPECT_EQ(AnsiToWide(dest), h.m_lastFolder);
    EXPECT_EQ(AnsiToWide(dest) + L"\\Marvik数据恢复的文件", g_strExportRoot);

    // Every ticked file, byte for byte.
    const std::string root = dest + "/Marvik数据恢复的文件";
    const testsupport::freespace_manifest_t m = testsupport::read_freespace_manifest("freespace-fat32");
    std::vector<std::string> listed = m.deleted;
    listed.insert(listed.end(), m.live.begin(), m.live.end());
    for (const std::string &path : listed)
        EXPECT_EQ(testsupport::read_file(testsupport::fixture_path("src/freespace/tree/" + path)),
                  testsupport::read_file(root + "/G/" + path))
            << path;
    size_t carved = 0;
    for (const auto &[key, files] : g_selFoundFileMap) {
        for (const carved_file_t *f : files) {
            if (strcmp(f->extension, "fat") == 0) { // the deleted folder's cluster
                EXPECT_EQ(L"G: 深度扫描结果/其它/fat", key);
                ASSERT_EQ(1u, m.folders.size());
                EXPECT_EQ(m.folders[0].offset, f->location.start);
                continue;
            }
            const std::vector<uint8_t> got = testsupport::read_file(root + "/" + testsupport::export_folder(key) + "/" + f->name);
            auto placed = std::find_if(m.placed.begin(), m.placed.end(),
                                       [&](const testsupport::freespace_placed_t &p) { return p.offset == f->location.start; });
            ASSERT_NE(m.placed.end(), placed) << f->name;
            ASSERT_GE(got.size(), placed->size) << f->name;
            EXPECT_EQ(placed->sha256, testsupport::sha256_bytes(got.data(), placed->size)) << f->name;
            carved++;
        }
    }
    EXPECT_EQ(m.placed.size(), carved);

    // Again: the folder chosen last is offered; closing the dialog exports nothing.
    driver.then([&](SHostDialog &d) {
        EXPECT_EQ(AnsiToWide(dest), d.FindChildByName(L"dir_edit")->GetWindowText());
        ModalDriver::Press(d, L"btn_close");
    });
    std::filesystem::remove_all(root);
    press(h.m_pPage->FindChildByName(L"btn_scan_rec"));
    EXPECT_EQ(3u, driver.opened.size());
    EXPECT_FALSE(std::filesystem::exists(root));
}

// A destination that is a file: nothing can be written; the end says that every file
// failed and why, never that the files were exported.
TEST_F(ScanPageTest, RecoverIntoAFileSaysEveryFileFailed)
{
    CScanHandler &h = open_scanned_page(&fastClock).handler;
    h.m_pTree->OnUserCheck(item_of(h, L"G:"), TRUE);
    ASSERT_EQ(7, h.m_tickedTotal);
    const std::string dest = testsupport::scratch_dir("scan_page_recover_file") + "/not a folder";
    ASSERT_TRUE(testsupport::write_file(dest, "x", 1));
    shell.folderAnswers = {AnsiToWide(dest)};
    std::string end;
    ModalDriver driver;
    driver
        .press({L"btn_dir_choice", L"btn_dir_ok"})
        .then([&](SHostDialog &d) {
            pump_until([&] { return dynamic_cast<CDoExportDlg &>(d).m_bFinished == 1; });
            end = utf8(d.FindChildByName(L"pro_text")->GetWindowText());
            ModalDriver::Press(d, L"btn_dir_cancel");
        });
    press(h.m_pPage->FindChildByName(L"btn_scan_rec"));
    EXPECT_EQ(0u, driver.pending());
    EXPECT_EQ("导出失败，7 个文件都没有导出：所选的导出位置不是文件夹。", end);
    EXPECT_EQ(std::vector<uint8_t>{'x'}, testsupport::read_file(dest));
}

// Each look a second later: the export worker sends a record after every file.
struct EveryLookASecondLater : Clock {
    std::atomic<int64_t> now{0};
    int64_t NowSeconds() override { return now++; }
    void SleepMs(uint32_t n) override { std::this_thread::sleep_for(std::chrono::microseconds(n)); }
};

// The files under a folder, relative to it.
std::set<std::string> files_in(const std::string &folder)
{
    std::set<std::string> out;
    std::error_code ec;
    for (const auto &f : std::filesystem::recursive_directory_iterator(folder, ec))
        if (f.is_regular_file())
            out.insert(f.path().lexically_relative(folder).string());
    return out;
}

// Onto a destination whose every sync waits for the test, as a slow stick's flush: while
// a sync waits nothing says the export is done, not even after a record that counts
// every file ("恢复完成" there sent a user off with temporary files, or nothing); the
// dialog says it is writing to the disk instead. "恢复完成" and the folder button come
// with the worker's last record, once every file lies on the disk under its real name.
TEST_F(ScanPageTest, RecoverIsDoneOnlyOnceEveryFileIsOnTheDiskUnderItsName)
{
    testsupport::held_sync_mount dest(testsupport::scratch_dir("scan_page_recover_held_sync"));
    if (!dest.skipped.empty())
        GTEST_SKIP() << dest.skipped;
    EveryLookASecondLater clock;
    CScanHandler &h = open_scanned_page(&clock).handler;
    h.m_pTree->OnUserCheck(item_of(h, L"G:"), TRUE);
    const testsupport::freespace_manifest_t m = testsupport::read_freespace_manifest("freespace-fat32");
    std::set<std::string> named;
    for (const auto *paths : {&m.deleted, &m.live})
        for (const std::string &path : *paths)
            named.insert("Marvik数据恢复的文件/G/" + path.substr(path[0] == '/' ? 1 : 0));
    ASSERT_EQ(static_cast<size_t>(h.m_tickedTotal), named.size());
    shell.folderAnswers = {AnsiToWide(dest.path)};
    const std::string writing = "文件正在写入磁盘，请稍候...";
    int waitedWhileWriting = 0; // syncs that waited after a record counted every file
    std::string end;
    std::set<std::string> atTheEnd;
    ModalDriver driver;
    driver.press({L"btn_dir_choice", L"btn_dir_ok"}).then([&](SHostDialog &d) {
        auto &e = dynamic_cast<CDoExportDlg &>(d);
        SWindow *text = d.FindChildByName(L"pro_text");
        for (int letGo = 0; !::testing::Test::HasFailure(); letGo++) {
            pump_until([&] { return e.m_bFinished == 1 || dest.waited() > letGo; });
            if (e.m_bFinished == 1)
                break;
            const std::string shown = utf8(text->GetWindowText());
            EXPECT_EQ(std::string::npos, shown.find("恢复完成")) << shown;
            EXPECT_FALSE(d.FindChildByName(L"btn_dir_ok")->IsVisible());
            EXPECT_FALSE(d.FindChildByName(L"btn_dir_cancel")->IsVisible());
            if (shown == writing)
                waitedWhileWriting++;
            dest.let_one_go();
        }
        dest.let_all_go(); // a failure above leaves nothing waiting
        pump_until([&] { return e.m_bFinished == 1; });
        atTheEnd = files_in(dest.folder);
        end = utf8(text->GetWindowText());
        EXPECT_TRUE(d.FindChildByName(L"btn_dir_ok")->IsVisible());
        ModalDriver::Press(d, L"btn_dir_cancel");
    });
    press(h.m_pPage->FindChildByName(L"btn_scan_rec"));
    EXPECT_EQ(0u, driver.pending());
    EXPECT_EQ("恢复完成，共导出 7 个文件。", end);
    EXPECT_EQ(named, atTheEnd);
    // The last files' sync waited, and so did the sync of their names.
    EXPECT_GE(waitedWhileWriting, 2);
}

} // namespace
} // namespace scanpage
