/*
 * Tests how result-model keys are built. ListedEntryKey puts a listed path under its volume name,
 * sends a path without a leading slash under the unknown-parent folder and renames each
 * $RECYCLE.BIN component. FoundFileKey files a carved extension under its category from the loaded
 * file-type map, falling back to the 其它 folder. EntryMap orders keys by UTF-16 code units.
 */
#include "app/file_type.h"
#include "app/result_model.h"

#include <gtest/gtest.h>

namespace {

TEST(FolderKeys, ListedEntries)
{
    // The device prefix is dropped: "\\.\C:" gives C:, and a bare "D:" is kept as it is.
    const std::wstring volume = VolumeName("\\\\.\\C:");
    EXPECT_EQ(L"C:", volume);
    struct {
        const char *name;
        const wchar_t *key;
    } cases[] = {
        {"/Users/a/b.doc", L"C:/Users/a"},
        {"/x.txt", L"C:"},
        {"orphan.jpg", L"C:/#未知父目录#"},
        {"lost/dir/f.txt", L"C:/#未知父目录#/lost/dir"},
        {"/$RECYCLE.BIN/S-1-5/x", L"C:/回收站/S-1-5"},
        {"/a/$RECYCLE.BIN/x", L"C:/a/回收站"},
        {"/$RECYCLE.BIN/$RECYCLE.BIN/y", L"C:/回收站/回收站"},
        {"/文档/报告.txt", L"C:/文档"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(std::wstring(c.key), ListedEntryKey(volume, c.name)) << c.name;
    EXPECT_EQ(L"D:", VolumeName("D:"));
}

TEST(FolderKeys, FoundFilesFollowTheCategoryFile)
{
    // With an empty map, every extension falls under 其它.
    SetFileTypeMapForTest({});
    EXPECT_EQ(L"C: 深度扫描结果/其它/jpg", FoundFileKey(L"C:", "jpg"));
    SetFileTypeMapForTest(LoadFileTypeMapFile(std::string(RECOVERY_SOURCE_DIR) + "/uires/xml/FileType.xml"));
    EXPECT_EQ(L"C: 深度扫描结果/图像/jpg", FoundFileKey(L"C:", "jpg"));
    EXPECT_EQ(L"C: 深度扫描结果/OFFICE文档/docx", FoundFileKey(L"C:", "docx"));
    // A null extension still yields the 其它 folder, with an empty last part after the slash.
    EXPECT_EQ(L"C: 深度扫描结果/其它/", FoundFileKey(L"C:", nullptr));
    SetFileTypeMapForTest({});
}

// Keys sort by UTF-16 code units: a character above U+FFFF (a surrogate pair in UTF-16)
// sorts before U+FF01, though its code point is larger.
TEST(FolderKeys, OrderIsThatOfUtf16)
{
    EntryMap map;
    // operator[] inserts an empty entry, which is all the ordering check needs.
    map[L"C:/\uFF01"];
    map[L"C:/\U0001F600"];
    map[L"C:/a"];
    map[L"C:"];
    std::vector<std::wstring> keys;
    for (const auto &kv : map)
        keys.push_back(kv.first);
    EXPECT_EQ((std::vector<std::wstring>{L"C:", L"C:/a", L"C:/\U0001F600", L"C:/\uFF01"}), keys);
}

} // namespace
