// The disk page and the mode page: one row per volume with its type, size and model;
// next takes the flagged row only; refresh lists the volumes anew; the mode page's
// radio buttons choose the recovery mode, its buttons move between the pages.
#include "main_window_fixture.h"

#include "app/ansi_text.h"
#include "app/disk_page.h"
#include "app/recovery_util.h"
#include "app/result_model.h"
#include "support/fixtures.h"
#include "support/mem_disk.h"

#include <filesystem>
#include <fstream>

namespace mainwnd {
namespace {

// The rows of the four volumes below: FAT32 and NTFS images by the real tools, an
// image of zeros and a sparse file of a 500 GB drive's size.
const char *const kRows = "C:|FAT32|0 GB\n"
                          "D:|NTFS|0 GB\n"
                          "E:||0 GB\n"
                          "F:||465 GB\n";

class DiskPageTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        const std::string dir = testsupport::scratch_dir("disk_page");
        zeros = dir + "/zeros.img";
        std::ofstream(zeros, std::ios::binary) << std::string(1 << 20, '\0');
        // 500,107,862,016 bytes, a usual "500 GB" drive; sparse, nothing is written.
        sparse = dir + "/sparse.img";
        std::ofstream(sparse, std::ios::binary).close();
        std::filesystem::resize_file(sparse, 500107862016ull);
        map = "C=" + testsupport::fixture_image_file("fat32") + ";D=" + testsupport::fixture_image_file("ntfs") +
              ";E=" + zeros + ";F=" + sparse;
    }
    std::string zeros, sparse, map;
};

TEST_F(DiskPageTest, EachVolumeShowsItsTypeSizeAndModel)
{
    open(map);
    EXPECT_EQ(kRows, rows_dump(disks()));
    for (int row = 0; row < disks()->GetItemCount(); row++) {
        auto *disk = static_cast<disk_dev_t *>(disks()->GetItemData(row));
        ASSERT_NE(nullptr, disk);
        EXPECT_EQ(AnsiToWide(disk->model != nullptr ? disk->model : ""), disks()->GetSubItemText(row, 3));
        EXPECT_EQ(VolumeName(disk->device), disks()->GetSubItemText(row, 0));
        EXPECT_GE(disks()->GetItemIcon(row), 0);
    }
    EXPECT_EQ(-1, disks()->GetFirstCheckedItem());
}

TEST(DiskPageColumns, TypeIsTheInfoUpToItsLastCommaAndSizeIsWholeGiB)
{
    const std::pair<const char *, const wchar_t *> types[] = {
        {"NTFS, blocksize=4096", L"NTFS"},
        {"FAT32, blocksize=512, extra", L"FAT32, blocksize=512"},
        {"no comma", L""},
        {"", L""},
        {nullptr, L""},
    };
    for (const auto &[info, shown] : types)
        EXPECT_EQ(shown, DiskTypeColumn(info)) << (info ? info : "null");
    const std::pair<uint64_t, const wchar_t *> sizes[] = {
        {0, L"0 GB"},
        {(1ull << 30) - 1, L"0 GB"},
        {1ull << 30, L"1 GB"},
        {500107862016ull, L"465 GB"},
        {4ull << 40, L"4096 GB"}, // beyond 32 bits of bytes
    };
    for (const auto &[bytes, shown] : sizes)
        EXPECT_EQ(shown, DiskSizeColumn(bytes)) << bytes;
}

TEST_F(DiskPageTest, NextTakesTheFlaggedRowOnly)
{
    open(map);
    auto hint_shown = [&] {
        const bool shown = shell.Count(L"MessageBox") == 1 && shell.calls.back().text == L"请选择恢复文件的位置" &&
                           shell.calls.back().caption == L"提示" && shell.calls.back().type == MB_OK;
        shell.calls.clear();
        return shown;
    };
    press(find(L"btn_disk_next"));
    EXPECT_TRUE(hint_shown());
    EXPECT_EQ(0, tab()->GetCurSel());

    // A second click clears the row's flag: that is no choice either.
    click_row(disks(), 1);
    click_row(disks(), 1);
    press(find(L"btn_disk_next"));
    EXPECT_TRUE(hint_shown());
    EXPECT_EQ(nullptr, scan_params.disk);
    EXPECT_EQ(0, tab()->GetCurSel());

    click_row(disks(), 1);
    click_row(disks(), 3);
    press(find(L"btn_disk_next"));
    EXPECT_EQ(0u, shell.calls.size());
    EXPECT_EQ(disks()->GetItemData(3), scan_params.disk);
    EXPECT_EQ(1, tab()->GetCurSel());
}

TEST_F(DiskPageTest, RefreshListsANewVolumeAndLosesTheSelection)
{
    open("C=" + testsupport::fixture_image_file("fat32"));
    ASSERT_EQ(1, disks()->GetItemCount());
    click_row(disks(), 0);
    press(find(L"btn_disk_next"));
    ASSERT_NE(nullptr, scan_params.disk);
    tab()->SetCurSel(0);

    setenv("RECOVERY_VOLUMES", map.c_str(), 1);
    press(find(L"btn_disk_fluch"));
    EXPECT_EQ(4, disks()->GetItemCount());
    EXPECT_EQ(kRows, rows_dump(disks()));
    EXPECT_EQ(-1, disks()->GetFirstCheckedItem());
    // The disk chosen before went with the old list.
    EXPECT_EQ(nullptr, scan_params.disk);
    press(find(L"btn_disk_next"));
    EXPECT_EQ(1u, shell.Count(L"MessageBox"));
}

TEST_F(MainWindowTest, ModePageChoosesTheModeAndMovesBetweenPages)
{
    open("");
    tab()->SetCurSel(1);
    kit_input::settle();
    EXPECT_EQ(1u, scan_params.recovery_mode);
    auto *radio1 = dlg->FindChildByName2<SRadioBox>(L"radio_1");
    auto *radio2 = dlg->FindChildByName2<SRadioBox>(L"radio_2");
    EXPECT_TRUE(radio1->IsChecked());
    EXPECT_FALSE(radio2->IsChecked());
    press(radio2);
    EXPECT_EQ(3u, scan_params.recovery_mode);
    EXPECT_FALSE(radio1->IsChecked()); // one mode at a time, as the field holds one
    press(radio1);
    EXPECT_EQ(1u, scan_params.recovery_mode);
    EXPECT_FALSE(radio2->IsChecked());
    press(find(L"radio_2"));
    press(find(L"btn_mode_preview"));
    EXPECT_EQ(0, tab()->GetCurSel());
    // Back and forth keeps the mode chosen last.
    tab()->SetCurSel(1);
    EXPECT_EQ(3u, scan_params.recovery_mode);
    EXPECT_TRUE(radio2->IsChecked());
    EXPECT_FALSE(radio1->IsChecked());
}

} // namespace
} // namespace mainwnd
