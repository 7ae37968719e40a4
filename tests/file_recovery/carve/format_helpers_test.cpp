#include "carve_test_util.h"

#include "file_recovery/carve/format_helpers.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace {

// A written file in a scratch folder, opened for reading and writing.
FILE *written(const std::string &dir, const std::string &bytes)
{
    std::string path = dir + "/file.bin";
    FILE *f = fopen(path.c_str(), "w+b");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fflush(f);
    return f;
}

TEST(FormatHelpers, SearchBackwards)
{
    std::string dir = testsupport::scratch_dir("search_backwards");
    std::string data(20000, 'x');
    data.replace(100, 5, "%%EOF");
    data.replace(4094, 5, "%%EOF"); // crosses a 4096 boundary
    data.replace(12000, 5, "%%EOF");
    FILE *f = written(dir, data);
    const auto *eof = reinterpret_cast<const uint8_t *>("%%EOF");
    struct {
        uint64_t end;
        uint64_t found;
    } cases[] = {
        {20000, 12000}, {12001, 12000}, {12000, 4094}, {8192, 4094}, {4095, 4094},
        {4094, 100},    {101, 100},     {100, 0},      {0, 0},
    };
    for (auto &c : cases)
        EXPECT_EQ(c.found, file_search_backwards(f, eof, c.end, 5)) << "end " << c.end;
    fclose(f);
}

TEST(FormatHelpers, TruncateAtLastFooterAndNewlines)
{
    std::string dir = testsupport::scratch_dir("footer");
    std::string data = std::string(5000, 'a') + "%%EOF\r\n" + std::string(3000, 0);
    carved_file_t file;
    carved_file_reset(&file);
    file.handle = written(dir, data);
    const auto *eof = reinterpret_cast<const uint8_t *>("%%EOF");
    struct {
        uint64_t size, extra;
        uint64_t after;
    } cases[] = {{8192, 0, 5005}, {8192, 2, 5007}, {5000, 0, 0}, {2, 2, 2}, {1, 2, 1}};
    for (auto &c : cases) {
        file.size = c.size;
        truncate_at_last_footer(&file, eof, 5, c.extra);
        EXPECT_EQ(c.after, file.size) << c.size << " " << c.extra;
    }
    struct {
        uint64_t size;
        uint32_t flags;
        uint64_t after;
    } newline[] = {
        {5005, 2, 5007}, {5005, 1, 5005}, {5005, 4, 5006}, {5006, 1, 5007}, {5006, 2, 5006},
    };
    for (auto &c : newline) {
        file.size = c.size;
        EXPECT_EQ(2, extend_size_over_newline(&file, c.flags));
        EXPECT_EQ(c.after, file.size) << c.size << " flags " << c.flags;
    }
    fclose(file.handle);
}

TEST(FormatHelpers, RenameWithText)
{
    struct Case {
        const char *text;
        uint32_t start;
        const char *new_ext;
        int keep;
        const char *name;
    } cases[] = {
        {"Holiday photo", 0, nullptr, 1, "0000123_Holiday_photo.jpg"},
        {"  My/Report: 2024 <final>|  ", 0, "pdf", 0, "0000123_My_Report_2024_final.pdf"},
        {"xxTitle", 2, nullptr, 1, "0000123_Title.jpg"},
        {"a\x01\x02\x03", 0, nullptr, 1, "0000123.jpg"},   // mostly replaced: text dropped
        {"a__b", 0, nullptr, 0, "0000123_a_b"},
        {"../../etc/passwd", 0, nullptr, 1, "0000123_.._.._etc_passwd.jpg"},
        {nullptr, 0, "docx", 0, "0000123.docx"},
        {"abc", 3, nullptr, 1, "0000123.jpg"},             // start at the end: no text
    };
    std::string dir = testsupport::scratch_dir("rename_text");
    for (auto &c : cases) {
        std::string path = dir + "/0000123.jpg";
        testsupport::write_file(path, "x", 1);
        uint32_t len = c.text != nullptr ? static_cast<uint32_t>(strlen(c.text)) : 0;
        EXPECT_EQ(0, rename_file_with_text(path.c_str(), c.text, len, c.start, c.new_ext, c.keep, 64)) << c.name;
        std::set<std::string> names;
        for (auto &e : fs::directory_iterator(dir))
            names.insert(e.path().filename().string());
        EXPECT_EQ(std::set<std::string>{c.name}, names);
        fs::remove(dir + "/" + c.name);
    }
}

TEST(FormatHelpers, RenameNeverReplacesAFile)
{
    std::string dir = testsupport::scratch_dir("rename_keep");
    std::string path = dir + "/0000009.pdf";
    testsupport::write_file(path, "new", 3);
    testsupport::write_file(dir + "/0000009_Title.txt", "old", 3);
    testsupport::write_file(dir + "/0000009.doc", "old", 3);
    // The name with text is taken: the move is tried again without the text.
    EXPECT_EQ(0, rename_file_with_text(path.c_str(), "Title", 5, 0, "txt", 0, 64));
    EXPECT_EQ(std::vector<uint8_t>({'n', 'e', 'w'}), testsupport::read_file(dir + "/0000009.txt"));
    // Both names taken: the file keeps its name, the others their bytes.
    path = dir + "/0000009.txt";
    testsupport::write_file(dir + "/0000009_Title.doc", "old", 3);
    EXPECT_EQ(-1, rename_file_with_text(path.c_str(), "Title", 5, 0, "doc", 0, 64));
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(std::vector<uint8_t>({'o', 'l', 'd'}), testsupport::read_file(dir + "/0000009.doc"));
    EXPECT_EQ(std::vector<uint8_t>({'o', 'l', 'd'}), testsupport::read_file(dir + "/0000009_Title.txt"));
}

TEST(FormatHelpers, RenameWithSixteenBitText)
{
    std::string dir = testsupport::scratch_dir("rename_text16");
    std::string path = dir + "/0000042.exe";
    testsupport::write_file(path, "x", 1);
    const char text[] = "s\0e\0t\0u\0p\0<\0x\0>\0.\0e\0x\0e\0\0\0";
    EXPECT_EQ(0, rename_file_with_text16(path.c_str(), text, sizeof(text) - 1, 0, 0, 64));
    EXPECT_TRUE(fs::exists(dir + "/0000042_setup<x>.exe"));
}

} // namespace
