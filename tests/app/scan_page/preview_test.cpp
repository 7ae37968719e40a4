// Double-clicking a file row: the preview gets the file's own bytes (listed files through
// the file system, carved files from the disk), files of 50 MiB and more go without
// data, and a read that fails shows "没有预览", never an empty text.
#include "scan_page_fixture.h"

#include "app/format_msg_dlg.h"
#include "file_recovery/carve/scan_params.h"
#include "support/fake_device.h"
#include "support/fixtures.h"
#include "support/freespace_manifest.h"

#include <fstream>

namespace scanpage {
namespace {

struct PreviewTest : ScanPageTest {
    CScanHandler *h = nullptr;
    void SetUp() override
    {
        ScanPageTest::SetUp();
        h = &open_scanned_page(&fastClock).handler;
    }
    void show(const std::wstring &key)
    {
        h->m_pTree->SelectItem(item_of(*h, key));
        kit_input::settle();
    }
    int row(const std::string &text)
    {
        for (int r = 0; r < h->m_pFileList->GetItemCount(); r++)
            if (utf8(h->m_pFileList->GetItemText(r)) == text)
                return r;
        ADD_FAILURE() << "no row " << text;
        return -1;
    }
};

TEST_F(PreviewTest, DoubleClickPreviewsTheFilesOwnBytes)
{
    // A listed text through the file system's copy.
    show(L"G:");
    double_click_label(row("read me.txt"));
    ASSERT_EQ(1u, preview.shown.size());
    EXPECT_EQ(L"read me.txt", preview.shown[0].name);
    EXPECT_EQ(2, preview.shown[0].category);
    EXPECT_EQ(testsupport::read_file(testsupport::fixture_path("src/freespace/tree/read me.txt")),
              preview.shown[0].data);
    EXPECT_EQ(3000, preview.shown[0].size);

    // Carved pictures from the disk, each the picture that was put there.
    const testsupport::freespace_manifest_t m = testsupport::read_freespace_manifest("freespace-fat32");
    show(L"G: 深度扫描结果/图像/jpg");
    for (int r = 0; r < h->m_pFileList->GetItemCount(); r++)
        double_click_label(r);
    ASSERT_EQ(3u, preview.shown.size());
    for (size_t i = 1; i < 3; i++) {
        const RecordingPreview::Shown &s = preview.shown[i];
        EXPECT_EQ(1, s.category);
        const carved_file_t *f = g_shownFoundFiles[i - 1];
        auto placed = std::find_if(m.placed.begin(), m.placed.end(),
                                   [&](const testsupport::freespace_placed_t &p) { return p.offset == f->location.start; });
        ASSERT_NE(m.placed.end(), placed);
        ASSERT_EQ(placed->size, s.data.size());
        EXPECT_EQ(placed->sha256, testsupport::sha256_bytes(s.data.data(), s.data.size()));
    }
    EXPECT_TRUE(preview.messages.empty());
}

// 60 MiB: no read, the category of a file too large to preview (the dialog says it
// can't show it). A text announcing more than 50 MiB: no read, and "没有预览".
TEST_F(PreviewTest, LargeFilesGoWithoutData)
{
    TestFiles files;
    const std::wstring jpg = L"G: 深度扫描结果/图像/jpg", txt = L"G: 深度扫描结果/文本/txt";
    files.found(jpg, "0999999.jpg", 60ull << 20, 0, 1 << 20);
    files.found(txt, "0999998.txt", 4096, 51ull << 20, 1 << 20);
    h->OnFoundBatch(new FoundBatch{jpg, txt});
    show(jpg);
    double_click_label(row("0999999.jpg"));
    show(txt);
    double_click_label(row("0999998.txt"));
    ASSERT_EQ(2u, preview.shown.size());
    EXPECT_EQ(0, preview.shown[0].category);
    EXPECT_EQ(60 << 20, preview.shown[0].size);
    EXPECT_FALSE(preview.shown[0].hasData);
    EXPECT_EQ(2, preview.shown[1].category);
    EXPECT_EQ(51ll << 20, preview.shown[1].size); // the row's figure, though nothing was read
    EXPECT_FALSE(preview.shown[1].hasData);
    EXPECT_EQ(std::vector<SStringW>{L"没有预览"}, preview.messages);
}

// The preview's title gives a file the size its row gives it: a carved sound whose
// expected size is below its carved size, carved pictures, a listed text.
TEST_F(PreviewTest, TitleAndRowShowOneSize)
{
    CFormatMsgDlg dlg;
    ASSERT_NE(nullptr, dlg.Create(nullptr));
    dlg.OnInitDialog();
    h->m_pPreviewDlg = &dlg;
    for (const wchar_t *key : {L"G: 深度扫描结果/音频/wav", L"G: 深度扫描结果/图像/tif", L"G: 深度扫描结果/图像/jpg", L"G:"}) {
        show(key);
        for (int r = h->m_folderRows; r < h->m_pFileList->GetItemCount(); r++) {
            double_click_label(r);
            const std::string title = utf8(dlg.FindChildByName(L"title_name")->GetWindowText());
            const std::string size = utf8(h->m_pFileList->GetSubItemText(r, 2));
            EXPECT_NE(std::string::npos, title.find("( " + size + " )")) << title << " / " << size;
        }
    }
    // The sound, carved in whole clusters, ends where its header says.
    show(L"G: 深度扫描结果/音频/wav");
    EXPECT_EQ("9.42 KB", utf8(h->m_pFileList->GetSubItemText(0, 2)));
    h->m_pPreviewDlg = &preview;
}

// The volume's first MiB on a device with a bad sector under "read me.txt" and under a
// carved text: both previews show "没有预览" in the real preview window, which is shown,
// flashed and brought forward.
TEST_F(PreviewTest, AFailedReadShowsNoPreview)
{
    const ScannedVolume &v = scanned_volume();
    std::vector<uint8_t> head(1 << 20);
    std::ifstream(v.image, std::ios::binary).read(reinterpret_cast<char *>(head.data()), head.size());
    testsupport::fake_device_guard dev("\\\\.\\Q:", head);
    dev->bad_sectors = {655360 / 512, 700416 / 512};
    disk_dev_t *bad = file_test_availability_win32(0, "\\\\.\\Q:", 0);
    ASSERT_NE(nullptr, bad);
    CFormatMsgDlg dlg;
    ASSERT_NE(nullptr, dlg.Create(nullptr));
    dlg.OnInitDialog();
    h->m_pPreviewDlg = &dlg;
    TestFiles files;
    const std::wstring txt = L"G: 深度扫描结果/文本/txt";
    files.found(txt, "0001368.txt", 2000, 0, 700416);
    h->OnFoundBatch(new FoundBatch{txt});

    disk_dev_t *saved = scan_params.disk;
    scan_params.disk = bad;
    for (const auto &[key, name] : {std::pair<std::wstring, std::string>{L"G:", "read me.txt"}, {txt, "0001368.txt"}}) {
        dlg.ShowMessagePage(L"");
        show(key);
        double_click_label(row(name));
        EXPECT_EQ(1, dlg.FindChildByName2<STabCtrl>(L"tab_preview")->GetCurSel()) << name;
        EXPECT_EQ(L"没有预览", dlg.FindChildByName(L"re_txt")->GetWindowText()) << name;
        EXPECT_TRUE(dlg.IsWindowVisible());
    }
    scan_params.disk = saved;
    bad->clean(bad);
    EXPECT_EQ(2u, shell.Count(L"FlashWindow"));
    EXPECT_EQ(2u, shell.Count(L"SetForegroundWindow"));

    // The same file read where nothing fails.
    show(L"G:");
    double_click_label(row("read me.txt"));
    EXPECT_EQ(0, dlg.FindChildByName2<STabCtrl>(L"tab_preview")->GetCurSel());
    h->m_pPreviewDlg = &preview;
}

} // namespace
} // namespace scanpage
