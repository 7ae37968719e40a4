/*
 * Tests the helpers that turn names read from a recovered file system into paths under an output
 * root. Single components are rewritten so they cannot be "." or "..", cannot hold separators or
 * control bytes, and cannot exceed SAFE_NAME_MAX bytes. Relative paths lose their leading and
 * empty components, and numbered names avoid clashes. The file tests call output_place and then
 * create_in_folder on scratch folders, and check that no file is replaced and that nothing lands
 * outside the root.
 */
#include "file_recovery/fs/safe_path.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// A new file at root + "/" + safe_relative_path(rel), as the writers place one: its
// folders made, a free numbered name taken when the name is; null (errno set) when
// none can be created.
FILE *open_unique_output(const std::string &root, const std::string &rel, std::string *chosen_path)
{
    std::string folder, name;
    // When output_place fails, the helper returns null before anything is created.
    if (!output_place(root, rel, &folder, &name))
        return nullptr;
    return create_in_folder(folder, name, chosen_path, false);
}

TEST(SafePath, ComponentTable)
{
    // ".", ".." and "" gain a leading '_'. Slashes, backslashes, colons, NUL, tab and DEL each
    // become '_', and multibyte UTF-8 passes through unchanged.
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
    // 200 × 3 = 600 bytes plus ".jpeg" is far over the limit. A stem length divisible by 3 shows
    // that no character was split.
    std::string stem;
    for (int i = 0; i < 200; i++)
        stem += "文"; // 3 bytes each
    std::string out = safe_path_component(stem + ".jpeg");
    EXPECT_LE(out.size(), size_t(SAFE_NAME_MAX));
    EXPECT_EQ(".jpeg", out.substr(out.size() - 5));
    // The stem is whole characters.
    EXPECT_EQ(0u, (out.size() - 5) % 3);
}

// A name at the 255-byte limit still gets numbered names that fit and differ: the stem
// gives up its end (whole characters), the number and the extension stay.
TEST(SafePath, NumberedNamesAtTheLimit)
{
    std::string wide;
    for (int i = 0; i < 84; i++)
        wide += "文"; // 252 bytes
    // " (n)" costs 4 bytes for one digit. 251 + 4 + 4 would be 259, so the stem drops to 247. The
    // wide stem must lose 4 bytes in whole characters, that is 6, leaving 246 = 82 × 3. "
    // (100000)" is 9 bytes, so 246 + 9 = 255. A 253-byte extension is treated as part of the name,
    // with the number at the end.
    struct {
        const char *what;
        std::string name;
        unsigned n;
        std::string expected;
    } cases[] = {
        {"short", "a.txt", 12, "a (12).txt"},
        {"255 bytes", std::string(251, 'n') + ".txt", 1, std::string(247, 'n') + " (1).txt"},
        {"255 bytes, wide stem", wide + ".tx", 3, wide.substr(0, 82 * 3) + " (3).tx"},
        {"no extension", std::string(255, 'n'), 100000, std::string(246, 'n') + " (100000)"},
        {"an extension too long to keep", "a." + std::string(253, 'e'), 1, "a." + std::string(249, 'e') + " (1)"},
        {"fits with a long extension", "a." + std::string(40, 'e'), 1, "a (1)." + std::string(40, 'e')},
    };
    for (auto &c : cases) {
        EXPECT_EQ(c.expected, numbered_name(c.name, c.n)) << c.what;
        EXPECT_LE(c.expected.size(), size_t(SAFE_NAME_MAX)) << c.what;
    }

    // Three files of one 255-byte name in one folder: three files, none replaced.
    const std::string root = testsupport::scratch_dir("safe_path_numbered_limit");
    const std::string name = std::string(251, 'n') + ".txt";
    std::vector<std::string> paths(3);
    for (std::string &p : paths) {
        FILE *f = open_unique_output(root, "C/" + name, &p);
        ASSERT_NE(nullptr, f);
        // Each file holds its own path, so reading them back proves three separate files that each
        // kept their content.
        fputs(p.c_str(), f);
        fclose(f);
    }
    EXPECT_EQ(root + "/C/" + name, paths[0]);
    EXPECT_EQ(root + "/C/" + numbered_name(name, 1), paths[1]);
    EXPECT_EQ(root + "/C/" + numbered_name(name, 2), paths[2]);
    for (const std::string &p : paths) {
        const auto bytes = testsupport::read_file(p);
        EXPECT_EQ(p, std::string(bytes.begin(), bytes.end()));
    }
}

TEST(SafePath, RelativePathsStayInside)
{
    // The leading slash is dropped and each ".." becomes "_..", so the path stays below the root.
    // Empty components are removed, which leaves "///" as nothing.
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
    // "first" surviving shows that the later opens did not truncate the original.
    EXPECT_EQ("first", std::string(bytes.begin(), bytes.end()));

    std::string hostile;
    FILE *f4 = open_unique_output(root, "/../../escape.txt", &hostile);
    ASSERT_NE(nullptr, f4);
    fclose(f4);
    // rfind at position 0 tests for a prefix: the chosen path must start with the root and a
    // slash.
    EXPECT_EQ(0u, hostile.rfind(root + "/", 0));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(root).parent_path() / "escape.txt"));
}

} // namespace

namespace {

TEST(SafePath, FileInTheWayOfAFolderGetsANumberedFolder)
{
    std::string root = testsupport::scratch_dir("safe_path_file_vs_folder");
    std::string p1, p2, p3;
    // A file already named Docs blocks the folder, so the folder becomes "Docs (1)". Later files
    // in the same folder reuse it rather than numbering again.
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
