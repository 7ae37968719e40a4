#include "file_recovery/fs/safe_path.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(SafePath, ComponentTable)
{
    struct {
        std::string in, out;
    } cases[] = {
        {"report.txt", "report.txt"},
        {"..", "_.."},
        {".", "_."},
        {"", "_"},
        {"a/b", "a_b"},
        {"a\\b:c", "a_b_c"},
        {std::string("a\0b", 3), "a_b"},
        {"tab\there\x7f", "tab_here_"},
        {"数据.txt", "数据.txt"},
    };
    for (auto &c : cases)
        EXPECT_EQ(c.out, safe_path_component(c.in)) << c.in;
}

TEST(SafePath, LongNamesKeepExtensionAndWholeCharacters)
{
    std::string stem;
    for (int i = 0; i < 200; i++)
        stem += "文"; // 3 bytes each
    std::string out = safe_path_component(stem + ".jpeg");
    EXPECT_LE(out.size(), size_t(SAFE_NAME_MAX));
    EXPECT_EQ(".jpeg", out.substr(out.size() - 5));
    // The stem is whole characters.
    EXPECT_EQ(0u, (out.size() - 5) % 3);
}

TEST(SafePath, RelativePathsStayInside)
{
    EXPECT_EQ("_../_../etc/passwd", safe_relative_path("/../../etc/passwd"));
    EXPECT_EQ("C_/Documents/a.txt", safe_relative_path("//C:/Documents//a.txt"));
    EXPECT_EQ("", safe_relative_path("///"));
}

TEST(SafePath, NeverOverwritesAndCreatesFolders)
{
    std::string root = testsupport::scratch_dir("safe_path_unique");
    std::string p1, p2, p3;
    FILE *f1 = open_unique_output(root, "/C/Docs/a.txt", &p1);
    ASSERT_NE(nullptr, f1);
    fputs("first", f1);
    fclose(f1);
    FILE *f2 = open_unique_output(root, "/C/Docs/a.txt", &p2);
    ASSERT_NE(nullptr, f2);
    fclose(f2);
    FILE *f3 = open_unique_output(root, "/C/Docs/a.txt", &p3);
    ASSERT_NE(nullptr, f3);
    fclose(f3);
    EXPECT_EQ(root + "/C/Docs/a.txt", p1);
    EXPECT_EQ(root + "/C/Docs/a (1).txt", p2);
    EXPECT_EQ(root + "/C/Docs/a (2).txt", p3);
    auto bytes = testsupport::read_file(p1);
    EXPECT_EQ("first", std::string(bytes.begin(), bytes.end()));

    std::string hostile;
    FILE *f4 = open_unique_output(root, "/../../escape.txt", &hostile);
    ASSERT_NE(nullptr, f4);
    fclose(f4);
    EXPECT_EQ(0u, hostile.rfind(root + "/", 0));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(root).parent_path() / "escape.txt"));
}

} // namespace

namespace {

TEST(SafePath, FileInTheWayOfAFolderGetsANumberedFolder)
{
    std::string root = testsupport::scratch_dir("safe_path_file_vs_folder");
    std::string p1, p2, p3;
    FILE *f = open_unique_output(root, "/C/Docs", &p1); // a deleted file named Docs
    ASSERT_NE(nullptr, f);
    fclose(f);
    f = open_unique_output(root, "/C/Docs/a.txt", &p2); // a live folder Docs
    ASSERT_NE(nullptr, f);
    fclose(f);
    f = open_unique_output(root, "/C/Docs/b.txt", &p3);
    ASSERT_NE(nullptr, f);
    fclose(f);
    EXPECT_EQ(root + "/C/Docs", p1);
    EXPECT_EQ(root + "/C/Docs (1)/a.txt", p2);
    EXPECT_EQ(root + "/C/Docs (1)/b.txt", p3);
}

} // namespace
