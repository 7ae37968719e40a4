// The folder tree and the rows of the folder shown: what a real scan's messages build,
// the file counts of every level, and the cells of folder and file rows.
#include "scan_page_fixture.h"

#include "app/file_type.h"

#include <cstdlib>
#include <ctime>

namespace scanpage {
namespace {


// The scan's threads and messages through the page: the listed folders of the volume
// (mode 3: live and deleted files) and the carved files in their category folders,
// every count the sum of its folder and those below; the first root shown; the final
// text counts every file, also those of a batch that came after the last tick.
TEST_F(ScanPageTest, ARealScanBuildsTheTreeThroughTheMessages)
{
    const ScannedVolume &v = scanned_volume();
    EXPECT_EQ(kScannedTree, v.tree);
    EXPECT_EQ(100, v.progressBar);
    EXPECT_EQ(0u, v.progressText.find("扫描已完成！共发现文件数: 12  共用时间: ")) << v.progressText;

    PageWindow &w = open_scanned_page(&fastClock);
    EXPECT_EQ(kScannedTree, tree_dump(w.handler.m_pTree));
    EXPECT_EQ(12, w.handler.m_filesFound);
    EXPECT_TRUE(w.handler.m_pBtnBack->IsVisible());
    HSTREEITEM root = item_of(w.handler, L"G:");
    EXPECT_EQ(root, w.handler.m_pTree->GetSelectedItem());
    EXPECT_TRUE(w.handler.m_pTree->IsExpanded(root));
    // Folders first (their tree texts), then the folder's own files.
    EXPECT_EQ("0 Data   (2个文件)|||\n"
              "0 Photos   (1个文件)|||\n"
              "0 Trash   (1个文件)|||\n"
              "0 Work   (2个文件)|||\n"
              "0 read me.txt||2.93 KB|预览\n",
              [&] {
                  // The time column depends on the zone the fixture was made in.
                  std::string rows = rows_dump(w.handler.m_pFileList, 4);
                  const size_t at = rows.find("read me.txt|") + 12;
                  return rows.erase(at, rows.find('|', at) - at);
              }());
    EXPECT_EQ(4, w.handler.m_folderRows);
    EXPECT_EQ(1, w.handler.m_fileRows);
}

// Counts: a folder with three files and a sub-folder with two reads five and two; a
// batch into the sub-folder raises it and every folder above. Names with blanks and
// "(" keep their text; a key ending in "/" (no extension) is a folder of its own.
TEST_F(ScanPageTest, CountsRiseThroughEveryLevel)
{
    EmptyModel model;
    TestFiles files;
    for (int i = 0; i < 3; i++)
        files.listed(L"C:/A", "/A/f" + std::to_string(i), 10);
    for (int i = 0; i < 2; i++)
        files.listed(L"C:/A/B", "/A/B/g" + std::to_string(i), 10);
    files.listed(L"C:/A/x (1) y", "/A/x (1) y/h", 10);
    PageWindow &w = open_page(&fastClock);
    w.handler.OnListingReady();
    EXPECT_EQ("C:   (6个文件) [0]\n"
              "  A   (6个文件) [0]\n"
              "    B   (2个文件) [0]\n"
              "    x (1) y   (1个文件) [0]\n",
              tree_dump(w.handler.m_pTree));
    EXPECT_EQ(6, w.handler.m_filesFound);

    w.handler.OnFoundBatch(new FoundBatch{L"C:/A/B", L"C:/A/x (1) y", L"C:/A/B", L"C: 深度扫描结果/其它/",
                                          L"C: 深度扫描结果/图像/jpg"});
    EXPECT_EQ("C:   (9个文件) [0]\n"
              "  A   (9个文件) [0]\n"
              "    B   (4个文件) [0]\n"
              "    x (1) y   (2个文件) [0]\n"
              "C: 深度扫描结果   (2个文件) [0]\n"
              "  其它   (1个文件) [0]\n"
              "       (1个文件) [0]\n"
              "  图像   (1个文件) [0]\n"
              "    jpg   (1个文件) [0]\n",
              tree_dump(w.handler.m_pTree));
    EXPECT_EQ(11, w.handler.m_filesFound);
    HSTREEITEM a = item_of(w.handler, L"C:/A");
    EXPECT_EQ(9, w.handler.m_pTree->GetItemData(a));
    // Every item has its key and back.
    EXPECT_EQ(w.handler.m_pathToItem.size(), w.handler.m_itemToPath.size());
    EXPECT_EQ(static_cast<size_t>(w.handler.m_pTree->GetCount()), w.handler.m_pathToItem.size());
}

// Rows: sub-folders first with the folder icon, then the files by their last name
// component; listed files with their local time and size, carved files with their
// expected size where they have one, every file "预览".
TEST_F(ScanPageTest, RowsShowFoldersThenFilesWithTheirCells)
{
    const char *tz = getenv("TZ");
    const std::string saved_tz = tz ? tz : "";
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
    {
        EmptyModel model;
        TestFiles files;
        files.listed(L"C:/Docs", "/Docs/a.txt", 1536, 1700000000);
        files.listed(L"C:/Docs", "/Docs/b.jpg", 5, 0);
        files.listed(L"C:/Docs/Sub", "/Docs/Sub/c.txt", 10, 1700000000);
        files.found(L"C: 深度扫描结果/图像/jpg", "0000100.jpg", 4096, 2048);
        files.found(L"C: 深度扫描结果/图像/jpg", "0000200.jpg", 3000, 0);
        PageWindow &w = open_page(&fastClock);
        w.handler.OnListingReady();
        w.handler.OnFoundBatch(new FoundBatch{L"C: 深度扫描结果/图像/jpg", L"C: 深度扫描结果/图像/jpg"});

        w.handler.m_pTree->SelectItem(item_of(w.handler, L"C:/Docs"));
        EXPECT_EQ("0 Sub   (1个文件)|||\n"
                  "0 a.txt|2023/11/15 06:13|1.50 KB|预览\n"
                  "0 b.jpg||5.00 B|预览\n",
                  rows_dump(w.handler.m_pFileList, 4));
        SFileList *list = w.handler.m_pFileList;
        EXPECT_EQ(GetFolderIconIndex(L"P:\\Web"), list->GetItemIcon(0));
        EXPECT_EQ(GetFileIconIndex(L"a.txt"), list->GetItemIcon(1));
        EXPECT_EQ(2u, g_shownEntries.size());

        w.handler.m_pTree->SelectItem(item_of(w.handler, L"C: 深度扫描结果/图像/jpg"));
        EXPECT_EQ("0 0000100.jpg||2.00 KB|预览\n"
                  "0 0000200.jpg||2.93 KB|预览\n",
                  rows_dump(w.handler.m_pFileList, 4));
        EXPECT_EQ(2u, g_shownFoundFiles.size());
        EXPECT_TRUE(g_shownEntries.empty());

        // A folder item without files of its own shows only its sub-folders.
        w.handler.m_pTree->SelectItem(item_of(w.handler, L"C: 深度扫描结果"));
        EXPECT_EQ("0 图像   (2个文件)|||\n", rows_dump(w.handler.m_pFileList, 4));
    }
    if (saved_tz.empty())
        unsetenv("TZ");
    else
        setenv("TZ", saved_tz.c_str(), 1);
    tzset();
}

} // namespace
} // namespace scanpage
