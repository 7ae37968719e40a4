// Ticking on the scanned volume's tree and rows, by mouse on the rows and by the tree's
// boxes. After every step the tree, the rows and the count show the selection that the
// export would copy (expect_ticks_show_selection), and the step's own outcome is named.
#include "scan_page_fixture.h"

#include "app/file_type.h"
#include "file_recovery/carve/found_file_list.h"
#include "file_recovery/carve/scan_params.h"

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace scanpage {
namespace {

// The count a folder's tree item shows: "name   (N个文件)".
int tree_count_of(CScanHandler &h, const std::wstring &key)
{
    const SStringW text = h.m_pTree->GetItemText(item_of(h, key));
    const size_t open = text.rfind(L'(');
    return open == SStringW::npos ? -1 : std::stoi(std::wstring(text.substr(open + 1)));
}

struct TicksTest : ScanPageTest {
    PageWindow *w = nullptr;
    CScanHandler *h = nullptr;
    void SetUp() override
    {
        ScanPageTest::SetUp();
        w = &open_scanned_page(&fastClock);
        h = &w->handler;
    }
    HSTREEITEM item(const std::wstring &key) { return item_of(*h, key); }
    int value(const std::wstring &key) { return h->m_pTree->GetCheckState(item(key)); }
    void show(const std::wstring &key)
    {
        h->m_pTree->SelectItem(item(key));
        kit_input::settle();
    }
    // The row whose first cell starts with the text.
    int row(const std::string &text)
    {
        for (int r = 0; r < h->m_pFileList->GetItemCount(); r++)
            if (utf8(h->m_pFileList->GetItemText(r)).rfind(text, 0) == 0)
                return r;
        ADD_FAILURE() << "no row " << text;
        return -1;
    }
    std::string guide() { return utf8(h->m_pGuideText->GetWindowText()); }
    // Five carved texts arrive in a folder of their own, which is then shown.
    std::wstring show_five_texts(TestFiles &files)
    {
        const std::wstring txt = L"G: 深度扫描结果/文本/txt";
        for (int i = 0; i < 5; i++)
            files.found(txt, "000000" + std::to_string(i) + ".txt", 100);
        h->OnFoundBatch(new FoundBatch(5, txt));
        show(txt);
        return txt;
    }
};

// File rows one by one: the last one ticks the folder, unticking one makes it partly
// ticked, unticking the last clears it; the folder above follows.
TEST_F(TicksTest, FileRowsTickTheirFolder)
{
    show(L"G:/Work");
    click_box(row("old draft.txt"));
    EXPECT_EQ(2, value(L"G:/Work"));
    EXPECT_EQ(2, value(L"G:"));
    EXPECT_EQ("G:/Work: old draft.txt\n", selection_dump());
    EXPECT_EQ("您已勾选文件数：1个", guide());
    expect_ticks_show_selection(*h);

    click_box(row("plan notes.txt"));
    EXPECT_EQ(1, value(L"G:/Work"));
    EXPECT_EQ(2, value(L"G:"));
    EXPECT_EQ("G:/Work: old draft.txt, plan notes.txt\n", selection_dump());
    expect_ticks_show_selection(*h);

    click_box(row("old draft.txt"));
    EXPECT_EQ(2, value(L"G:/Work"));
    EXPECT_EQ("G:/Work: plan notes.txt\n", selection_dump());
    expect_ticks_show_selection(*h);

    click_box(row("plan notes.txt"));
    EXPECT_EQ(0, value(L"G:/Work"));
    EXPECT_EQ(0, value(L"G:"));
    EXPECT_EQ("", selection_dump());
    EXPECT_EQ("您已勾选文件数：0个", guide());
    expect_ticks_show_selection(*h);
}

// Two of five rows ticked, another folder shown, the first one again: the same two rows.
TEST_F(TicksTest, TickedRowsComeBackWithTheirFolder)
{
    TestFiles files;
    const std::wstring txt = show_five_texts(files);
    click_box(1);
    click_box(3);
    EXPECT_EQ("0 0000000.txt\n1 0000001.txt\n0 0000002.txt\n1 0000003.txt\n0 0000004.txt\n",
              rows_dump(h->m_pFileList));
    show(L"G:/Work");
    show(txt);
    EXPECT_EQ("0 0000000.txt\n1 0000001.txt\n0 0000002.txt\n1 0000003.txt\n0 0000004.txt\n",
              rows_dump(h->m_pFileList));
    EXPECT_EQ(2, value(txt));
    EXPECT_EQ("G: 深度扫描结果/文本/txt: 0000001.txt, 0000003.txt\n", selection_dump());
    expect_ticks_show_selection(*h);
}

// A tree box ticks the folder with everything below it; the box acts on its own item,
// not on the folder shown; unticking removes them all and the rows shown follow.
TEST_F(TicksTest, TreeBoxesActOnTheirItemAndEverythingBelow)
{
    show(L"G:/Photos");
    h->m_pTree->OnUserCheck(item(L"G:/Work"), TRUE);
    EXPECT_EQ(1, value(L"G:/Work"));
    EXPECT_EQ(0, value(L"G:/Photos"));
    EXPECT_EQ("G:/Work: old draft.txt, plan notes.txt\n", selection_dump());
    expect_ticks_show_selection(*h);

    h->m_pTree->OnUserCheck(item(L"G:"), TRUE);
    EXPECT_EQ("G:: read me.txt\n"
              "G:/Data: blob gone.bin, blob one.bin\n"
              "G:/Photos: live photo.jpg\n"
              "G:/Trash: thrown away.txt\n"
              "G:/Work: old draft.txt, plan notes.txt\n",
              selection_dump());
    EXPECT_EQ("1 live photo.jpg\n", rows_dump(h->m_pFileList));
    EXPECT_EQ("您已勾选文件数：7个", guide());
    expect_ticks_show_selection(*h);

    h->m_pTree->OnUserCheck(item(L"G:"), FALSE);
    EXPECT_EQ("", selection_dump());
    EXPECT_EQ("0 live photo.jpg\n", rows_dump(h->m_pFileList));
    EXPECT_EQ(0, value(L"G:/Work"));
    expect_ticks_show_selection(*h);
}

// A folder row's box ticks or clears the whole sub-folder, the list stays as it is; a
// click on its label changes nothing, also for a partly ticked sub-folder.
TEST_F(TicksTest, FolderRowBoxesTickWholeSubFolders)
{
    show(L"G:");
    const std::string before = rows_dump(h->m_pFileList, 4);
    click_box(row("Work"));
    EXPECT_EQ(1, value(L"G:/Work"));
    EXPECT_EQ(2, value(L"G:"));
    EXPECT_EQ("G:/Work: old draft.txt, plan notes.txt\n", selection_dump());
    std::string after = before;
    after[after.find("0 Work")] = '1';
    EXPECT_EQ(after, rows_dump(h->m_pFileList, 4));
    expect_ticks_show_selection(*h);

    click_label(row("Data"));
    EXPECT_EQ(0, value(L"G:/Data"));
    EXPECT_EQ("G:/Work: old draft.txt, plan notes.txt\n", selection_dump());

    // Data partly ticked: its row shows a tick; its label still changes nothing, its
    // box clears the whole folder.
    show(L"G:/Data");
    click_box(row("blob one.bin"));
    show(L"G:");
    EXPECT_EQ(1, h->m_pFileList->GetCheckState(row("Data")));
    click_label(row("Data"));
    EXPECT_EQ(2, value(L"G:/Data"));
    EXPECT_EQ("G:/Data: blob one.bin\nG:/Work: old draft.txt, plan notes.txt\n", selection_dump());
    click_box(row("Data"));
    EXPECT_EQ(0, value(L"G:/Data"));
    EXPECT_EQ("G:/Work: old draft.txt, plan notes.txt\n", selection_dump());
    expect_ticks_show_selection(*h);
}

// The last file row of a folder with sub-folders: the folder is fully ticked only once
// its sub-folders are; no sub-folder is ticked by it.
TEST_F(TicksTest, LastFileRowTicksTheFolderOnlyWithItsSubFolders)
{
    show(L"G:");
    click_box(row("read me.txt"));
    EXPECT_EQ(2, value(L"G:"));
    for (const wchar_t *sub : {L"G:/Data", L"G:/Photos", L"G:/Trash", L"G:/Work"})
        EXPECT_EQ(0, value(sub));
    EXPECT_EQ("G:: read me.txt\n", selection_dump());
    expect_ticks_show_selection(*h);

    for (const char *sub : {"Data", "Photos", "Trash", "Work"})
        click_box(row(sub));
    EXPECT_EQ(1, value(L"G:"));
    EXPECT_EQ("您已勾选文件数：7个", guide());
    expect_ticks_show_selection(*h);

    // A sub-folder ticked in full does not tick the folder's own files.
    click_box(row("read me.txt"));
    EXPECT_EQ(2, value(L"G:"));
    EXPECT_EQ("您已勾选文件数：6个", guide());
    expect_ticks_show_selection(*h);
}

// Found files arriving under a fully ticked folder arrive ticked and selected, a new
// folder there too; elsewhere they arrive unticked.
TEST_F(TicksTest, ArrivalsUnderAFullyTickedFolderArriveTicked)
{
    const std::wstring pictures = L"G: 深度扫描结果/图像";
    h->m_pTree->OnUserCheck(item(pictures), TRUE);
    EXPECT_EQ("您已勾选文件数：3个", guide());
    TestFiles files;
    files.found(pictures + L"/jpg", "0900000.jpg", 100);
    files.found(pictures + L"/png", "0900100.png", 100);
    files.found(L"G: 深度扫描结果/音频/wav", "0900200.wav", 100);
    h->OnFoundBatch(new FoundBatch{pictures + L"/jpg", pictures + L"/png", L"G: 深度扫描结果/音频/wav"});
    EXPECT_EQ(1, value(pictures + L"/jpg"));
    EXPECT_EQ(1, value(pictures + L"/png"));
    EXPECT_EQ(1, value(pictures));
    EXPECT_EQ(0, value(L"G: 深度扫描结果/音频/wav"));
    EXPECT_EQ(2, value(L"G: 深度扫描结果"));
    EXPECT_EQ("您已勾选文件数：5个", guide());
    EXPECT_EQ(3u, g_selFoundFileMap[pictures + L"/jpg"].size());
    EXPECT_EQ(1u, g_selFoundFileMap[pictures + L"/png"].size());
    expect_ticks_show_selection(*h);
    show(pictures + L"/jpg");
    EXPECT_EQ(3, h->m_pFileList->GetCheckedItemCount());
    expect_ticks_show_selection(*h);
}

// A double-click changes no tick and no selection: on a box, the tick its first click
// made is put back; on a label nothing was ticked and nothing is inverted. A tick made
// before stays.
TEST_F(TicksTest, DoubleClicksChangeNoTick)
{
    show(L"G:/Work");
    double_click_box(row("old draft.txt"));
    EXPECT_EQ("0 old draft.txt\n0 plan notes.txt\n", rows_dump(h->m_pFileList));
    EXPECT_EQ("", selection_dump());
    double_click_label(row("plan notes.txt"));
    EXPECT_EQ("0 old draft.txt\n0 plan notes.txt\n", rows_dump(h->m_pFileList));
    EXPECT_EQ("", selection_dump());
    click_box(row("old draft.txt"));
    double_click_box(row("old draft.txt"));
    double_click_label(row("old draft.txt"));
    EXPECT_EQ("1 old draft.txt\n0 plan notes.txt\n", rows_dump(h->m_pFileList));
    EXPECT_EQ("G:/Work: old draft.txt\n", selection_dump());
    EXPECT_EQ(4u, preview.shown.size());
    expect_ticks_show_selection(*h);

    // On a folder row: the sub-folder opens, its ticks as they were.
    show(L"G:");
    double_click_box(row("Data"));
    EXPECT_EQ(item(L"G:/Data"), h->m_pTree->GetSelectedItem());
    EXPECT_EQ(0, value(L"G:/Data"));
    EXPECT_EQ("G:/Work: old draft.txt\n", selection_dump());
    expect_ticks_show_selection(*h);
}

// A band across rows ticks them as clicks would: the selection and the folder follow.
TEST_F(TicksTest, BandTicksAreAppliedLikeClicks)
{
    TestFiles files;
    const std::wstring txt = show_five_texts(files);
    CPoint from = label_point(1), to = label_point(3);
    kit_input::drag(h->m_pFileList, CPoint(from.x + 40, from.y), CPoint(from.x + 80, to.y), 6);
    EXPECT_EQ("0 0000000.txt\n1 0000001.txt\n1 0000002.txt\n1 0000003.txt\n0 0000004.txt\n",
              rows_dump(h->m_pFileList));
    EXPECT_EQ("G: 深度扫描结果/文本/txt: 0000001.txt, 0000002.txt, 0000003.txt\n", selection_dump());
    EXPECT_EQ(2, value(txt));
    expect_ticks_show_selection(*h);
}

// Found files through the real collector and ticker threads, each announced at once
// (it follows a quiet second): under a folder ticked in full, a file arriving in a
// ticked folder and a folder arriving under it are ticked and selected as they come, so
// the tree, the rows, the count and the selection agree after every arrival.
TEST_F(ScanPageTest, ArrivalsFromTheCollectorUnderATickedFolder)
{
    forget_scanned_volume(); // its lists are freed here
    fresh_scan_state(nullptr);
    SetFileTypeMapForTest(LoadFileTypeMapFile(std::string(RECOVERY_SOURCE_DIR) + "/uires/xml/FileType.xml"));
    PageWindow &w = open_page(&fastClock);
    CScanHandler &h = w.handler;
    // The engine's side: files are linked when the test says, as the carving pass does.
    std::mutex mx;
    std::condition_variable cv;
    std::deque<const char *> pending; // extensions; null ends the pass
    h.m_scanBody = [&] {
        scan_phase_set(&scan_params, SCAN_PHASE_CARVING);
        for (unsigned sector = 100;; sector += 8) {
            std::unique_lock<std::mutex> lock(mx);
            cv.wait(lock, [&] { return !pending.empty(); });
            const char *extension = pending.front();
            pending.pop_front();
            if (extension == nullptr)
                break;
            carved_file_t file{};
            carved_file_reset(&file);
            snprintf(file.name, sizeof(file.name), "%07u.%s", sector, extension);
            file.extension = extension;
            file.location.start = sector * 512ull;
            file.size = 4096;
            found_file_append(&file);
        }
        scan_phase_set(&scan_params, SCAN_PHASE_DONE);
    };
    auto carve = [&](const char *extension) {
        // A quiet second (one millisecond on this clock) first: the file goes out at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::lock_guard<std::mutex> lock(mx);
        pending.push_back(extension);
        cv.notify_all();
    };
    const std::wstring pictures = L" 深度扫描结果/图像";
    h.StartScan();
    pump_until([&] { return h.m_pBtnBack->IsVisible(); }); // the (empty) listing is in
    carve("jpg");
    pump_until([&] { return h.m_filesFound == 1; });
    h.m_pTree->OnUserCheck(item_of(h, pictures), TRUE);
    h.m_pTree->SelectItem(item_of(h, pictures + L"/jpg"));
    kit_input::settle();
    expect_ticks_show_selection(h);

    carve("jpg"); // into the ticked folder shown
    pump_until([&] { return h.m_filesFound == 2; });
    EXPECT_EQ(TICK_ALL, h.m_pTree->GetCheckState(item_of(h, pictures + L"/jpg")));
    EXPECT_EQ("您已勾选文件数：2个", utf8(h.m_pGuideText->GetWindowText()));
    kit_input::settle();
    h.ShowFolder();
    EXPECT_EQ(2, h.m_pFileList->GetCheckedItemCount());
    expect_ticks_show_selection(h);

    carve("png"); // a new folder under the ticked one
    pump_until([&] { return h.m_filesFound == 3; });
    EXPECT_EQ(TICK_ALL, h.m_pTree->GetCheckState(item_of(h, pictures + L"/png")));
    EXPECT_EQ(TICK_ALL, h.m_pTree->GetCheckState(item_of(h, pictures)));
    EXPECT_EQ("您已勾选文件数：3个", utf8(h.m_pGuideText->GetWindowText()));
    expect_ticks_show_selection(h);

    carve(nullptr);
    pump_until([&] {
        return g_bFoundCollectorBusy.load() == 0 &&
               utf8(h.m_pProText->GetWindowText()).rfind("扫描已完成", 0) == 0;
    });
    h.StopScanAndWait();
    EXPECT_EQ(3, tree_count_of(h, pictures));
    EXPECT_EQ(3, h.m_tickedTotal);
    EXPECT_EQ(" 深度扫描结果/图像/jpg: 0000100.jpg, 0000108.jpg\n 深度扫描结果/图像/png: 0000116.png\n",
              selection_dump());
    fresh_scan_state(nullptr);
}

} // namespace
} // namespace scanpage
