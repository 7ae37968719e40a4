// The whole road as a user goes it, by synthetic input on the main window: the
// free-space FAT32 volume mapped as G:, its row clicked, next, the deep mode, next;
// the scan's end waited for; both roots ticked; a text, a JPEG and a TIFF previewed;
// the recover button with the browser answered; the export's end waited for. Every
// file of the volume's manifest arrives byte for byte (the deleted folder's cluster
// too) and the image is unchanged. Then the close confirmation: asked after the scan,
// not after the back button.
// A second road ticks the carved files while they still arrive, pauses as the scan
// ends, types destinations that are refused or are a file, and exports what it ticked.
// Others export into a destination too small for every file, and stop an export inside
// a large file on a virtual X screen.
#include "main_window_fixture.h"

#include "app/ansi_text.h"
#include "app/controls/smiley_hooks.h"
#include "app/dlg_do_export.h"
#include "app/file_type.h"
#include "app/result_model.h"
#include "file_recovery/carve/scan_params.h"
#include "file_recovery/fs/unfinished_output.h"
#include "support/fake_device.h"
#include "support/fixtures.h"
#include "support/freespace_manifest.h"
#include "support/limited_destination.h"
#include "support/mem_disk.h"
#include "support/scan_state.h"
#include "support/stop_export_manifest.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace mainwnd {
namespace {

// A light button under the mouse, and whether its face (away from its centred text)
// stands out from the page just beside it, in a picture of the window as it shows.
bool hovered_button_stands_out(SNativeWnd &window, SWindow *button)
{
    CRect r = button->GetWindowRect();
    const CPoint centre((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    kit_input::enter(button, centre);
    kit_input::move(button, centre);
    EXPECT_NE(0u, button->GetState() & WndState_Hover);
    QImage shot = window.GetWidget()->grab().toImage();
    return shot.pixelColor(r.left + 4, centre.y) != shot.pixelColor(r.left - 3, centre.y);
}

// Handles events for a while: long enough that the collector's next file follows a
// quiet second and goes out at once.
void quiet_second()
{
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 1500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The count a tree item's text gives: "name   (N个文件)".
int tree_count(const SStringW &text)
{
    const size_t open = text.rfind(L'(');
    return open == SStringW::npos ? -1 : std::stoi(std::wstring(text.substr(open + 1)));
}

// What the export of each ticked file of the free-space FAT32 volume holds, by its path
// under the export root: listed files as the tree has them ("G/<path>"), carved files
// as they were placed, a deleted folder's cluster as it lies in the volume (its name
// ends with the cluster its "." entry gives: keyed up to "_cluster_", as export_key
// does).
std::map<std::string, std::vector<uint8_t>> expected_exports(const testsupport::freespace_manifest_t &m,
                                                             const std::vector<uint8_t> &volume)
{
    std::map<std::string, std::vector<uint8_t>> out;
    for (const std::vector<std::string> *paths : {&m.live, &m.deleted})
        for (const std::string &path : *paths)
            out["G/" + path] = testsupport::read_file(testsupport::fixture_path("src/freespace/tree/" + path));
    for (const auto &[key, files] : g_selFoundFileMap)
        for (const carved_file_t *f : files) {
            const std::string folder = testsupport::export_folder(key) + "/";
            const uint64_t at = f->location.start;
            if (strcmp(f->extension, "fat") == 0) {
                EXPECT_TRUE(std::any_of(m.folders.begin(), m.folders.end(),
                                        [&](const testsupport::freespace_folder_t &d) { return d.offset == at; }))
                    << f->name;
                out[folder + std::string(f->name).substr(0, 7) + "_cluster_"] =
                    std::vector<uint8_t>(volume.begin() + long(at), volume.begin() + long(at + m.cluster_size));
                continue;
            }
            auto placed = std::find_if(m.placed.begin(), m.placed.end(),
                                       [&](const testsupport::freespace_placed_t &p) { return p.offset == at; });
            if (placed == m.placed.end()) {
                ADD_FAILURE() << "carved at no placed file: " << f->name;
                continue;
            }
            out[folder + f->name] = testsupport::read_file(testsupport::fixture_path("src/freespace/placed/" + placed->name));
        }
    return out;
}

// An exported file's key in expected_exports: its path under the root, a folder
// cluster's cut after "_cluster_".
std::string export_key(const std::string &rel)
{
    const size_t cluster = rel.find("_cluster_");
    return cluster == std::string::npos ? rel : rel.substr(0, cluster + 9);
}

// Every file under the export root, by export_key, with its bytes.
std::map<std::string, std::vector<uint8_t>> exported_files(const std::string &root)
{
    std::map<std::string, std::vector<uint8_t>> out;
    for (const auto &e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_regular_file()) {
            const std::string rel = std::filesystem::relative(e.path(), root).string();
            EXPECT_EQ(0u, out.count(export_key(rel))) << rel;
            out[export_key(rel)] = testsupport::read_file(e.path().string());
        }
    return out;
}

template <class Map> std::vector<std::string> keys_of(const Map &map)
{
    std::vector<std::string> out;
    for (const auto &kv : map)
        out.push_back(kv.first);
    return out;
}

class WholeRoadInput : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        SetFileTypeMapForTest(LoadFileTypeMapFile(std::string(RECOVERY_SOURCE_DIR) + "/uires/xml/FileType.xml"));
        InstallSmileyNoComHooks();
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        RemoveSmileyNoComHooks();
        g_selEntryMap.clear();
        g_selFoundFileMap.clear();
    }
    CScanHandler &h() { return dlg->m_scanHandler; }
    HSTREEITEM item(const std::wstring &key) { return tree_item(key); }
    int row_of(const wchar_t *name)
    {
        for (int r = 0; r < h().m_pFileList->GetItemCount(); r++)
            if (h().m_pFileList->GetSubItemText(r, 0) == name)
                return r;
        ADD_FAILURE() << "no row " << utf8(name);
        return 0;
    }
    void double_click_row(int row) { kit_input::double_click(h().m_pFileList, label_point(h().m_pFileList, row)); }
    void scan_the_volume_deeply() { scan_deeply_to_the_end(); }
    // A file row of a folder double-clicked: the preview window shows its picture or
    // text (page 0).
    void preview_row(const std::wstring &key, const wchar_t *name)
    {
        CFormatMsgDlg &preview = *dlg->m_pPreviewDlg;
        preview.ShowWindow(SW_HIDE);
        h().m_pTree->SelectItem(item(key));
        kit_input::settle();
        double_click_row(row_of(name));
        kit_input::settle();
        EXPECT_TRUE(preview.IsWindowVisible()) << utf8(name);
        EXPECT_EQ(0, preview.FindChildByName2<STabCtrl>(L"tab_preview")->GetCurSel()) << utf8(name);
    }
};

TEST_F(WholeRoadInput, FromTheDiskPageToEveryFileExported)
{
    const std::string image = testsupport::fixture_image_file("freespace-fat32");
    const std::string digest = testsupport::sha256_file(image);
    const testsupport::freespace_manifest_t m = testsupport::read_freespace_manifest("freespace-fat32");
    open("G=" + image);

    ASSERT_EQ(1, disks()->GetItemCount());
    EXPECT_EQ(L"G:", disks()->GetSubItemText(0, 0));
    click_row(disks(), 0);
    snap(*dlg, "1-disk-page");
    // The light "刷新" button stays visible under the mouse.
    EXPECT_TRUE(hovered_button_stands_out(*dlg, find(L"btn_disk_fluch")));
    snap(*dlg, "1b-disk-page-refresh-hovered");
    kit_input::leave(find(L"btn_disk_fluch"));
    press(find(L"btn_disk_next"));
    ASSERT_EQ(1, tab()->GetCurSel());
    press(find(L"radio_2"));
    snap(*dlg, "2-mode-page");
    press(find(L"btn_mode_next"));
    ASSERT_EQ(2, tab()->GetCurSel());
    EXPECT_EQ(3u, scan_params.recovery_mode);
    EXPECT_EQ(1, h().m_scanStarted);

    pump_until([&] {
        return utf8(h().m_pProText->GetWindowText()).rfind("扫描已完成", 0) == 0 &&
               g_bEntryCollectorBusy.load() == 0 && g_bFoundCollectorBusy.load() == 0;
    });
    ASSERT_NE(nullptr, item(L"G:"));
    ASSERT_NE(nullptr, item(L"G: 深度扫描结果"));
    h().m_pTree->OnUserCheck(item(L"G:"), TRUE);
    h().m_pTree->OnUserCheck(item(L"G: 深度扫描结果"), TRUE);
    kit_input::settle();
    snap(*dlg, "3-scan-page");

    // A text, a JPEG and a carved TIFF (ImageMagick's), each previewed from the volume.
    CFormatMsgDlg &preview = *dlg->m_pPreviewDlg;
    preview_row(L"G:", L"read me.txt");
    EXPECT_EQ(0u, utf8(preview.FindChildByName(L"title_name")->GetWindowText()).find("文件预览 - read me.txt"));
    snap(preview, "4-preview-text");
    preview_row(L"G:/Photos", L"live photo.jpg");
    EXPECT_NE(nullptr, preview.GetCurrentImage());
    snap(preview, "5-preview-picture");
    preview_row(L"G: 深度扫描结果/图像/tif", L"0540544.tif");
    snap(preview, "5b-preview-tiff");
    // The double-clicks left the ticks as they were: everything.
    EXPECT_EQ(m.live.size() + m.deleted.size() + m.placed.size() + m.folders.size(),
              static_cast<size_t>(h().m_tickedTotal));

    const std::string dest = testsupport::scratch_dir("main_window_whole_road");
    shell.folderAnswers = {AnsiToWide(dest)};
    ModalDriver driver;
    driver
        .press({L"btn_dir_choice", L"btn_dir_ok"})
        .then([&](SHostDialog &d) {
            SStringW done;
            done.Format(L"恢复完成，共导出 %d 个文件。", h().m_tickedTotal);
            pump_until([&] { return d.FindChildByName(L"pro_text")->GetWindowText() == done; });
            snap(d, "6-export-done");
            ModalDriver::Press(d, L"btn_dir_cancel");
        });
    press(find(L"btn_scan_rec"));
    EXPECT_EQ(0u, driver.pending());

    // Every listed file, every placed file and the deleted folder's cluster, each once
    // and byte for byte; nothing else.
    const auto expected = expected_exports(m, testsupport::read_file(image));
    EXPECT_EQ(m.live.size() + m.deleted.size() + m.placed.size() + m.folders.size(), expected.size());
    const auto got = exported_files(dest + "/Marvik数据恢复的文件");
    EXPECT_EQ(keys_of(expected), keys_of(got));
    for (const auto &[key, bytes] : got)
        EXPECT_TRUE(expected.count(key) != 0 && expected.at(key) == bytes) << key;
    EXPECT_EQ(digest, testsupport::sha256_file(image));

    // The scan has ended, but closing still asks; after the back button it does not.
    driver.press(L"btn_dir_cancel");
    press(find(L"btn_close"));
    EXPECT_TRUE(dlg->IsWindow());
    driver.press(L"btn_dir_ok");
    press(find(L"btn_scan_preview"));
    EXPECT_EQ(1, tab()->GetCurSel());
    EXPECT_EQ(0u, driver.pending());
    const size_t prompts = driver.opened.size();
    press(find(L"btn_close"));
    EXPECT_FALSE(dlg->IsWindow());
    EXPECT_EQ(prompts, driver.opened.size());
}

// The carved files' folder is ticked while files still arrive (the pass is held at a
// gate until a quiet second has passed, so the next file is announced at once); the
// user pauses just as the scan ends and its end shows; a drive-letter and a relative
// destination are refused and nothing is written; a destination that is a file makes
// the export say that every file failed; then the export into a folder writes exactly
// the files the tree and the count say are ticked, each as it was placed.
TEST_F(WholeRoadInput, WhatIsTickedWhileFilesArriveIsWhatIsExported)
{
    const std::string image = testsupport::fixture_image_file("freespace-fat32");
    const testsupport::freespace_manifest_t m = testsupport::read_freespace_manifest("freespace-fat32");
    const uint64_t MiB = 1ull << 20;
    auto volume = std::make_shared<GatedVolume>(image, std::vector<uint64_t>{32 * MiB, 128 * MiB});
    // offset -> (size, SHA-256) of every carved file the volume holds.
    std::map<uint64_t, std::pair<uint64_t, std::string>> carved;
    for (const testsupport::freespace_placed_t &p : m.placed)
        carved[p.offset] = {p.size, p.sha256};
    // The deleted folders' clusters are carved too (one cluster each).
    const std::vector<uint8_t> whole = testsupport::read_file(image);
    for (const testsupport::freespace_folder_t &d : m.folders)
        carved[d.offset] = {m.cluster_size, testsupport::sha256_bytes(whole.data() + d.offset, m.cluster_size)};
    const std::pair<uint64_t, const char *> copies[] = {
        {64 * MiB, "placed two.jpg"}, {160 * MiB, "placed one.jpg"}, {192 * MiB, "placed three.tif"}};
    for (const auto &[offset, name] : copies) {
        const std::vector<uint8_t> bytes = testsupport::read_file(testsupport::fixture_path(std::string("src/freespace/placed/") + name));
        ASSERT_TRUE(volume->place(offset, bytes)) << name;
        carved[offset] = {bytes.size(), testsupport::sha256_bytes(bytes.data(), bytes.size())};
    }
    RegisteredVolume registered(volume, "\\\\.\\G:");
    open("");
    ASSERT_EQ(1, disks()->GetItemCount());
    click_row(disks(), 0);
    press(find(L"btn_disk_next"));
    press(find(L"radio_2"));
    press(find(L"btn_mode_next"));

    // The first carved file arrives after a quiet second and the pass waits at the next
    // gate: the user ticks the carved files' folder.
    const std::wstring carvedRoot = L"G: 深度扫描结果";
    pump_until([&] { return volume->held(); });
    quiet_second();
    volume->open_next();
    pump_until([&] { return item(carvedRoot) != nullptr && volume->held(); });
    h().m_pTree->OnUserCheck(item(carvedRoot), TRUE);
    kit_input::settle();
    // Everything before the second gate has been found by now.
    const auto before_gate = std::count_if(carved.begin(), carved.end(), [&](const auto &c) { return c.first < 128 * MiB; });
    EXPECT_EQ(static_cast<int>(before_gate), h().m_tickedTotal);
    // A quiet second, then the rest of the volume.
    quiet_second();
    volume->open_next();

    // The user pauses just as the scan ends: the scan thread is done and the ticker has
    // posted its last tick, which the page has not handled yet.
    while (scan_phase_get(&scan_params) != SCAN_PHASE_DONE || g_nScanProgress.load() < SCAN_PROGRESS_FULL)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    press(find(L"btn_scan_pause"));
    EXPECT_EQ(L"继续扫描", find(L"btn_scan_pause")->GetWindowText());
    pump_until(
        [&] {
            return utf8(h().m_pProText->GetWindowText()).rfind("扫描已完成", 0) == 0 &&
                   g_bEntryCollectorBusy.load() == 0 && g_bFoundCollectorBusy.load() == 0;
        },
        30000);
    kit_input::settle();
    snap(*dlg, "7-scan-ended-while-paused");

    // The tree, the count and the selection agree: every carved file, ticked.
    size_t found = 0;
    {
        std::lock_guard<std::mutex> lock(ResultMapMutex());
        for (const auto &[key, files] : g_foundFileMap)
            found += files.size();
    }
    EXPECT_EQ(carved.size(), found);
    EXPECT_EQ(static_cast<int>(found), tree_count(h().m_pTree->GetItemText(item(carvedRoot))));
    EXPECT_EQ(TICK_ALL, h().m_pTree->GetCheckState(item(carvedRoot)));
    EXPECT_EQ(static_cast<int>(found), h().m_tickedTotal);
    EXPECT_EQ("您已勾选文件数：" + std::to_string(found) + "个", utf8(h().m_pGuideText->GetWindowText()));

    // Destinations typed in the field: a drive letter and a relative folder are refused
    // and the dialog stays; a file is taken, and every file fails.
    const std::string scratch = testsupport::scratch_dir("main_window_ticked_road");
    const std::string file = scratch + "/a file";
    ASSERT_TRUE(testsupport::write_file(file, "x", 1));
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::vector<std::string> before;
    for (const auto &e : std::filesystem::directory_iterator(cwd))
        before.push_back(e.path().filename().string());
    auto enter_folder = [](SHostDialog &d, const std::string &text) {
        QLineEdit *line = d.FindChildByName2<SEdit>(L"dir_edit")->GetLineEdit();
        // What the field holds goes first, a key at a time from its end.
        kit_input::key(line, Qt::Key_End);
        for (qsizetype n = line->text().size(); n > 0; n--)
            kit_input::key(line, Qt::Key_Backspace);
        kit_input::type(line, QString::fromStdString(text));
        EXPECT_EQ(text, utf8(d.FindChildByName(L"dir_edit")->GetWindowText()));
        ModalDriver::Press(d, L"btn_dir_ok");
    };
    QStringList chooserTexts;
    ModalDriver driver;
    driver
        .then([&](SHostDialog &d) {
            // The light "选择目录" button under the mouse, then the system's folder
            // chooser (cancelled), in the program's language.
            EXPECT_TRUE(hovered_button_stands_out(d, d.FindChildByName(L"btn_dir_choice")));
            snap(d, "8-destination-choose-hovered");
            SetShellServices(nullptr);
            const char *dir = std::getenv("RECOVERY_SCREENS_DIR");
            chooserTexts = kit_input::cancel_folder_chooser(
                [&] { ModalDriver::Press(d, L"btn_dir_choice"); },
                dir != nullptr && *dir != '\0' ? QString::fromUtf8(dir) + "/9-folder-chooser.png" : QString());
            SetShellServices(&shell);

            for (const char *refused : {"C:\\x", "restore"}) {
                const size_t boxes = shell.Count(L"MessageBox");
                enter_folder(d, refused);
                EXPECT_FALSE(d.IsEnding()) << refused;
                ASSERT_EQ(boxes + 1, shell.Count(L"MessageBox")) << refused;
                EXPECT_NE(std::wstring::npos, shell.calls.back().text.find(L"不能是相对路径或盘符")) << refused;
            }
            enter_folder(d, file);
        })
        .then([&](SHostDialog &d) {
            pump_until([&] { return dynamic_cast<CDoExportDlg &>(d).m_bFinished == 1; });
            EXPECT_EQ("导出失败，" + std::to_string(found) + " 个文件都没有导出：所选的导出位置不是文件夹。",
                      utf8(d.FindChildByName(L"pro_text")->GetWindowText()));
            snap(d, "10-export-into-a-file");
            ModalDriver::Press(d, L"btn_dir_cancel");
        });
    press(find(L"btn_scan_rec"));
    EXPECT_EQ(0u, driver.pending());
    EXPECT_TRUE(chooserTexts.contains(QStringLiteral("取消"))) << chooserTexts.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(std::vector<uint8_t>{'x'}, testsupport::read_file(file));
    std::vector<std::string> after;
    for (const auto &e : std::filesystem::directory_iterator(cwd))
        after.push_back(e.path().filename().string());
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(before, after); // nothing written beside the program

    // Into a folder: exactly the files ticked, each as it was placed.
    const std::string dest = scratch + "/导出";
    driver.then([&](SHostDialog &d) { enter_folder(d, dest); })
        .then([&](SHostDialog &d) {
            SStringW done;
            done.Format(L"恢复完成，共导出 %d 个文件。", static_cast<int>(found));
            pump_until([&] { return d.FindChildByName(L"pro_text")->GetWindowText() == done; });
            ModalDriver::Press(d, L"btn_dir_cancel");
        });
    press(find(L"btn_scan_rec"));
    EXPECT_EQ(0u, driver.pending());
    size_t exported = 0;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(dest))
        exported += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(found, exported);
    const std::string root = dest + "/Marvik数据恢复的文件";
    for (const auto &[key, files] : g_selFoundFileMap)
        for (const carved_file_t *f : files) {
            std::string path = root + "/" + testsupport::export_folder(key) + "/" + f->name;
            if (strcmp(f->extension, "fat") == 0) {
                // A folder cluster is renamed after its sector and its cluster.
                const std::string stem = std::string(f->name).substr(0, 7) + "_cluster_";
                for (const auto &e : std::filesystem::directory_iterator(root + "/" + testsupport::export_folder(key)))
                    if (e.path().filename().string().rfind(stem, 0) == 0)
                        path = e.path().string();
            }
            const std::vector<uint8_t> got = testsupport::read_file(path);
            auto want = carved.find(f->location.start);
            ASSERT_NE(carved.end(), want) << f->name;
            ASSERT_EQ(want->second.first, got.size()) << f->name;
            EXPECT_EQ(want->second.second, testsupport::sha256_bytes(got.data(), got.size())) << f->name;
        }

    // Leaving the page stops nothing more: the scan has ended.
    driver.press(L"btn_dir_ok");
    press(find(L"btn_scan_preview"));
    EXPECT_EQ(1, tab()->GetCurSel());
}

// Every file ticked, exported into a destination too small for them all, from a volume
// whose "read me.txt" has an unreadable sector: each file left there is whole and
// byte for byte its source, none is empty or cut short; "read me.txt" is kept, zeros
// where it could not be read, and counted apart; the end's text gives the files
// exported, that one, the files that failed and why, and the destination is offered
// only because files were written.
TEST_F(WholeRoadInput, AFullDestinationKeepsOnlyWholeFilesAndSaysWhy)
{
    const std::string image = testsupport::fixture_image_file("freespace-fat32");
    const testsupport::freespace_manifest_t m = testsupport::read_freespace_manifest("freespace-fat32");
    auto volume = std::make_shared<GatedVolume>(image, std::vector<uint64_t>{});
    auto readme_run = std::find_if(m.runs.begin(), m.runs.end(), [](const testsupport::freespace_run_t &r) {
        return r.path == "read me.txt";
    });
    ASSERT_NE(m.runs.end(), readme_run);
    const uint64_t bad = 2048; // the file's fifth sector
    volume->fail(readme_run->first + bad, 512);
    RegisteredVolume registered(volume, "\\\\.\\G:");
    open("");
    scan_the_volume_deeply();
    h().m_pTree->OnUserCheck(item(L"G:"), TRUE);
    h().m_pTree->OnUserCheck(item(L"G: 深度扫描结果"), TRUE);
    kit_input::settle();
    const int ticked = h().m_tickedTotal;
    auto expected = expected_exports(m, testsupport::read_file(image));
    ASSERT_EQ(static_cast<size_t>(ticked), expected.size());
    const std::vector<uint8_t> readme_source = expected.at("G/read me.txt");
    expected.erase("G/read me.txt");

    std::string end;
    bool offered = false;
    QPixmap picture;
    std::map<std::string, std::vector<uint8_t>> got;
    {
        // Room for some of the files (24 KiB), or where no file system can be mounted
        // here, no file larger than that.
        testsupport::LimitedDestination dest(testsupport::scratch_dir("main_window_full_destination"), 24 << 10);
        ASSERT_TRUE(dest.mounted || dest.limited);
        SCOPED_TRACE(dest.how());
        shell.folderAnswers = {AnsiToWide(dest.path)};
        ModalDriver driver;
        driver
            .press({L"btn_dir_choice", L"btn_dir_ok"})
            .then([&](SHostDialog &d) {
                pump_until([&] { return dynamic_cast<CDoExportDlg &>(d).m_bFinished == 1; });
                end = utf8(d.FindChildByName(L"pro_text")->GetWindowText());
                offered = d.FindChildByName(L"btn_dir_ok")->IsVisible(TRUE) != FALSE;
                picture = grab_snap(d);
                ModalDriver::Press(d, L"btn_dir_cancel");
            });
        press(find(L"btn_scan_rec"));
        EXPECT_EQ(0u, driver.pending());
        got = exported_files(dest.path + "/Marvik数据恢复的文件");
        std::string why = dest.mounted ? "所选文件夹所在的磁盘空间不足。" : "所选文件夹所在的磁盘不能保存这么大的文件。";
        const int failed = ticked - static_cast<int>(got.size());
        EXPECT_GT(failed, 0);
        EXPECT_EQ("恢复完成，共导出 " + std::to_string(got.size()) + " 个文件，其中 1 个文件有无法读取的扇区（已用零填充），" +
                      std::to_string(failed) + " 个文件导出失败：" + why,
                  end);
    }
    save_snap(picture, "11-export-destination-full");
    EXPECT_TRUE(offered);
    // "read me.txt" at its size, zeros where it could not be read (the bad sector, and
    // what the disk's read cache gave up on with it), else its own bytes.
    ASSERT_EQ(1u, got.count("G/read me.txt"));
    const std::vector<uint8_t> readme = got["G/read me.txt"];
    got.erase("G/read me.txt");
    ASSERT_EQ(readme_source.size(), readme.size());
    EXPECT_NE(readme_source, readme);
    for (size_t i = 0; i < readme.size(); i++)
        ASSERT_TRUE(readme[i] == readme_source[i] || readme[i] == 0) << "read me.txt byte " << i;
    EXPECT_TRUE(std::all_of(readme.begin() + bad, readme.begin() + bad + 512, [](uint8_t b) { return b == 0; }));
    // Every other file left is whole.
    for (const auto &[key, bytes] : got)
        EXPECT_TRUE(expected.count(key) != 0 && expected.at(key) == bytes) << key << ": " << bytes.size() << " bytes";
}

// A stop during the export of a large file, on the real windows of a virtual X screen
// (the test runs itself again under xvfb-run, with the xcb platform, unless it runs
// there already): the stop-export volume as drive G:, read through a device that
// answers slowly in the large file's sectors; scanned, ticked and exported; the user
// closes the export dialog while that file is being copied and confirms. The window is
// served while the worker winds down, the dialog goes once it has, the copy read
// nothing of the file after the stop, no file is left under the large file's name and
// the files before it are whole.
TEST_F(WholeRoadInput, AStopInsideALargeFileClosesTheDialogAndLeavesOnlyWholeFiles)
{
    if (!on_x_screen()) {
        EXPECT_TRUE(passes_on_x_screen("WholeRoadInput.AStopInsideALargeFileClosesTheDialogAndLeavesOnlyWholeFiles"));
        return;
    }
    // As a program just started: nothing left of an earlier road's scan.
    testsupport::fresh_scan_state(nullptr);
    const auto files = testsupport::read_stop_export_manifest();
    ASSERT_EQ(3u, files.size());
    const testsupport::stop_export_file_t &large = files[2];
    testsupport::fake_device_guard device("\\\\.\\G:",
                                          testsupport::read_file(testsupport::fixture_image_file("stop-export-fat32")));
    open("");
    ASSERT_EQ(1, disks()->GetItemCount());
    scan_the_volume_deeply();
    ASSERT_NE(nullptr, item(L"G:"));
    h().m_pTree->OnUserCheck(item(L"G:"), TRUE);
    kit_input::settle();

    // From now on the large file's sectors answer slowly.
    device->slow_from = large.at;
    device->slow_to = large.at + large.size;
    device->slow_ms.store(20);
    device->after = [] { return g_bExportRunning.load() == 0; };
    const std::string dest = testsupport::scratch_dir("export_stop_on_x");
    const std::string root = dest + "/Marvik数据恢复的文件/G";
    const std::string unfinished = root + "/Videos/" + unfinished_name("holiday.bin");
    shell.folderAnswers = {AnsiToWide(dest)};
    bool servedWhileWindingDown = false;
    // Should the dialog wait for the worker, the held read is let go after a while, so
    // that the test fails rather than hangs.
    std::promise<void> finished;
    std::thread letGo([&device, done = finished.get_future()] {
        done.wait_for(std::chrono::seconds(60));
        device->release();
    });
    ModalDriver driver;
    driver.press({L"btn_dir_choice", L"btn_dir_ok"}).then([&](SHostDialog &d) {
        auto &e = dynamic_cast<CDoExportDlg &>(d);
        // Well inside the large file, a read of it is held: the worker is busy there.
        std::error_code ec;
        pump_until([&] { return std::filesystem::file_size(unfinished, ec) >= (64u << 10) && !ec; });
        device->hold();
        pump_until([&] { return device->holding(); });
        snap(d, "12-export-in-a-large-file");
        shell.messageBoxAnswers = {IDOK};
        ModalDriver::Press(d, L"btn_close");
        EXPECT_EQ(0, g_bExportRunning.load());
        // The press came back while the worker is still in its read: the window is
        // served, painted and moved meanwhile.
        EXPECT_TRUE(e.Stopping());
        EXPECT_FALSE(e.WorkerFinished());
        CRect before;
        d.GetWindowRect(&before);
        d.MoveWindow(before.left + 30, before.top + 20, before.Width(), before.Height());
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        CRect after;
        d.GetWindowRect(&after);
        EXPECT_EQ(before.left + 30, after.left);
        snap(d, "13-export-stopping");
        servedWhileWindingDown = !d.IsEnding() && !e.WorkerFinished();
        device->release();
        // Once the worker is gone, the dialog goes (asserted on the event, not on time).
        pump_until([&] { return d.IsEnding(); }, 60000);
    });
    press(find(L"btn_scan_rec"));
    finished.set_value();
    letGo.join();
    EXPECT_EQ(0u, driver.pending());
    EXPECT_TRUE(servedWhileWindingDown);
    // The copy read nothing of the large file after the stop (its read in progress
    // then ended; no further one began).
    EXPECT_LE(device->slow_reads_after.load(), 1u);
    std::cout << "large-file reads after the stop: " << device->slow_reads_after.load() << " of "
              << device->slow_reads.load() << "\n";
    // Nothing under the large file's name, nor under its temporary name; the files
    // before it, whole.
    std::vector<std::string> left;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            left.push_back(std::filesystem::relative(entry.path(), root).string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ((std::vector<std::string>{"a note.txt", "b photo.jpg"}), left);
    for (size_t i = 0; i < 2; i++)
        EXPECT_EQ(files[i].sha256, testsupport::sha256_file(root + "/" + files[i].path)) << files[i].path;
    // The wizard is the user's again.
    EXPECT_TRUE(dlg->GetWidget()->isEnabled());
}

} // namespace
} // namespace mainwnd
