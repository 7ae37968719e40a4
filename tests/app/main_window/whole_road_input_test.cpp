// The whole road as a user goes it, by synthetic input on the main window: the
// free-space FAT32 volume mapped as G:, its row clicked, next, the deep mode, next;
// the scan's end waited for; both roots ticked; a text and a JPEG previewed; the
// recover button with the browser answered; the export's end waited for. Every file
// of the volume's manifest arrives byte for byte (the deleted folder's cluster too)
// and the image is unchanged. Then the
// close confirmation: asked after the scan, not after the back button.
#include "main_window_fixture.h"

#include "app/ansi_text.h"
#include "app/controls/smiley_hooks.h"
#include "app/dlg_do_export.h"
#include "app/file_type.h"
#include "app/result_model.h"
#include "file_recovery/carve/scan_params.h"
#include "support/fixtures.h"
#include "support/freespace_manifest.h"
#include "support/mem_disk.h"
#include "support/scan_state.h"

#include <algorithm>
#include <filesystem>

namespace mainwnd {
namespace {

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
    HSTREEITEM item(const std::wstring &key)
    {
        auto it = h().m_pathToItem.find(key);
        return it == h().m_pathToItem.end() ? nullptr : it->second;
    }
    int row_of(const wchar_t *name)
    {
        for (int r = 0; r < h().m_pFileList->GetItemCount(); r++)
            if (h().m_pFileList->GetSubItemText(r, 0) == name)
                return r;
        ADD_FAILURE() << "no row " << utf8(name);
        return 0;
    }
    void double_click_row(int row) { kit_input::double_click(h().m_pFileList, label_point(h().m_pFileList, row)); }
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

    // A text and a JPEG, each previewed from the volume in the preview window.
    CFormatMsgDlg &preview = *dlg->m_pPreviewDlg;
    h().m_pTree->SelectItem(item(L"G:"));
    kit_input::settle();
    double_click_row(row_of(L"read me.txt"));
    kit_input::settle();
    EXPECT_TRUE(preview.IsWindowVisible());
    EXPECT_EQ(0u, utf8(preview.FindChildByName(L"title_name")->GetWindowText()).find("文件预览 - read me.txt"));
    EXPECT_EQ(0, preview.FindChildByName2<STabCtrl>(L"tab_preview")->GetCurSel());
    snap(preview, "4-preview-text");
    preview.ShowWindow(SW_HIDE);
    h().m_pTree->SelectItem(item(L"G:/Photos"));
    kit_input::settle();
    double_click_row(row_of(L"live photo.jpg"));
    kit_input::settle();
    EXPECT_TRUE(preview.IsWindowVisible());
    EXPECT_NE(nullptr, preview.GetCurrentImage());
    EXPECT_EQ(0, preview.FindChildByName2<STabCtrl>(L"tab_preview")->GetCurSel());
    snap(preview, "5-preview-picture");
    // The double-clicks left the ticks as they were: everything.
    EXPECT_EQ(m.live.size() + m.deleted.size() + m.placed.size() + m.folders.size(),
              static_cast<size_t>(h().m_tickedTotal));

    const std::string dest = testsupport::scratch_dir("main_window_whole_road");
    shell.folderAnswers = {AnsiToWide(dest)};
    ModalDriver driver;
    driver
        .then([&](SHostDialog &d) {
            ModalDriver::Press(d, L"btn_dir_choice");
            ModalDriver::Press(d, L"btn_dir_ok");
        })
        .then([&](SHostDialog &d) {
            SStringW done;
            done.Format(L"恢复完成，共导出 %d 个文件。", h().m_tickedTotal);
            pump_until([&] { return d.FindChildByName(L"pro_text")->GetWindowText() == done; });
            snap(d, "6-export-done");
            ModalDriver::Press(d, L"btn_dir_cancel");
        });
    press(find(L"btn_scan_rec"));
    EXPECT_EQ(0u, driver.pending());

    const std::string root = dest + "/Marvik数据恢复的文件";
    std::vector<std::string> listed = m.deleted;
    listed.insert(listed.end(), m.live.begin(), m.live.end());
    for (const std::string &path : listed)
        EXPECT_EQ(testsupport::read_file(testsupport::fixture_path("src/freespace/tree/" + path)),
                  testsupport::read_file(root + "/G/" + path))
            << path;
    size_t carved = 0, folders = 0;
    const std::vector<uint8_t> volume = testsupport::read_file(image);
    for (const auto &[key, files] : g_selFoundFileMap)
        for (const carved_file_t *f : files) {
            const std::string folder = root + "/" + testsupport::export_folder(key);
            if (strcmp(f->extension, "fat") == 0) {
                // The deleted folder's cluster, named after its sector and its cluster.
                ASSERT_TRUE(std::any_of(m.folders.begin(), m.folders.end(), [&](const testsupport::freespace_folder_t &d) {
                    return d.offset == f->location.start;
                })) << f->name;
                const std::string stem = std::string(f->name).substr(0, 7) + "_cluster_";
                std::vector<std::string> names;
                for (const auto &e : std::filesystem::directory_iterator(folder))
                    if (e.path().filename().string().rfind(stem, 0) == 0)
                        names.push_back(e.path().string());
                ASSERT_EQ(1u, names.size()) << f->name;
                EXPECT_EQ(std::vector<uint8_t>(volume.begin() + long(f->location.start),
                                               volume.begin() + long(f->location.start + m.cluster_size)),
                          testsupport::read_file(names[0]));
                folders++;
                continue;
            }
            const std::vector<uint8_t> got = testsupport::read_file(folder + "/" + f->name);
            auto placed = std::find_if(m.placed.begin(), m.placed.end(), [&](const testsupport::freespace_placed_t &p) {
                return p.offset == f->location.start;
            });
            ASSERT_NE(m.placed.end(), placed) << f->name;
            ASSERT_EQ(placed->size, got.size()) << f->name;
            EXPECT_EQ(placed->sha256, testsupport::sha256_bytes(got.data(), got.size())) << f->name;
            carved++;
        }
    EXPECT_EQ(m.placed.size(), carved);
    EXPECT_EQ(m.folders.size(), folders);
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

} // namespace
} // namespace mainwnd
