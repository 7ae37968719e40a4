#include "carve_test_util.h"

#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/fs/safe_path.h"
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

// The expected size footer_track leaves after data was fed to it block by block, as
// the carving pass does: the previous block before the new one, the size counted
// after each call. `before` is what lies on the disk in front of the file.
uint64_t tracked(const std::string &data, uint32_t bs, uint64_t extra, bool line_end, const std::string &before = "")
{
    carved_file_t file;
    carved_file_reset(&file);
    const std::string disk = std::string(bs - before.size() % bs, 'z') + before + data;
    const uint64_t start = disk.size() - data.size();
    const auto *eof = reinterpret_cast<const uint8_t *>("%%EOF");
    for (uint64_t at = start; at < disk.size(); at += bs) {
        std::string window = disk.substr(at - bs, 2 * bs);
        window.resize(2 * bs, '\0');
        EXPECT_EQ(DC_CONTINUE, footer_track(reinterpret_cast<const uint8_t *>(window.data()), 2 * bs, &file, eof, 5,
                                            extra, line_end));
        file.size += bs;
    }
    return file.expected_size;
}

TEST(FormatHelpers, FooterTrackKeepsTheEndOfTheLastFooter)
{
    for (uint32_t bs : {512u, 4096u}) {
        SCOPED_TRACE(bs);
        auto at = [&](uint64_t off, const std::string &tail) {
            return std::string(off, 'a') + "%%EOF" + tail + std::string(3 * bs, 'b');
        };
        struct Case {
            const char *what;
            std::string data;
            uint64_t extra;
            bool line_end;
            uint64_t expected;
        } cases[] = {
            {"none", std::string(5 * bs, 'a'), 0, true, 0},
            {"inside a block", at(bs + 100, "x"), 0, true, bs + 105},
            {"crossing into the next block", at(2 * bs - 2, ""), 0, false, 2 * bs + 3},
            {"extra bytes", at(100, ""), 7, false, 112},
            {"LF", at(100, "\n"), 0, true, 106},
            {"CR LF", at(100, "\r\n"), 0, true, 107},
            {"lone CR", at(100, "\rx"), 0, true, 106},
            {"line end not asked for", at(100, "\r\n"), 0, false, 105},
            {"line end after the extra bytes", at(100, "12\n"), 2, true, 108},
            // The line end lies in the next block: it counts once that block is seen.
            {"CR LF across blocks", at(2 * bs - 6, "\r\n"), 0, true, 2 * bs + 1},
            {"LF first in the next block", at(2 * bs - 5, "\n"), 0, true, 2 * bs + 1},
            {"the last of several", at(10, "") + "%%EOF\n" + at(bs, "\n"), 0, true,
             10 + 5 + 3 * bs + 6 + bs + 6},
            {"at the first byte it doesn't count", at(0, ""), 0, false, 0},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(c.expected, tracked(c.data, bs, c.extra, c.line_end));
        }
        // A footer on the disk just before the file is no part of it.
        EXPECT_EQ(0u, tracked(std::string(2 * bs, 'a'), bs, 0, true, "%%EOF\n"));
    }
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
    // No hint: the text still fits a carved file's name; past that it is shortened.
    std::string path = dir + "/0000123.jpg";
    testsupport::write_file(path, "x", 1);
    EXPECT_EQ(0, rename_file_with_text(path.c_str(), "Harbour", 7, 0, nullptr, 1, 0));
    EXPECT_TRUE(fs::exists(dir + "/0000123_Harbour.jpg"));
    // Folders so deep that "/0000123_Harb.jpg" ends exactly at the limit.
    std::string deep = dir;
    const size_t deep_size = CARVED_FILE_NAME_SIZE - 1 - strlen("/0000123_Harb.jpg");
    while (deep.size() < deep_size)
        deep += "/" + std::string(std::min<size_t>(200, deep_size - deep.size() - 1), 'd');
    ASSERT_EQ(deep_size, deep.size());
    ASSERT_TRUE(fs::create_directories(deep));
    path = deep + "/0000123.jpg";
    testsupport::write_file(path, "x", 1);
    EXPECT_EQ(0, rename_file_with_text(path.c_str(), "Harbour", 7, 0, nullptr, 1, 0));
    EXPECT_TRUE(fs::exists(deep + "/0000123_Harb.jpg"));
}

TEST(FormatHelpers, RenameNeverReplacesAFile)
{
    std::string dir = testsupport::scratch_dir("rename_keep");
    std::string path = dir + "/0000009.pdf";
    testsupport::write_file(path, "new", 3);
    testsupport::write_file(dir + "/0000009_Title.txt", "old", 3);
    testsupport::write_file(dir + "/0000009_Title (1).txt", "old", 3);
    // The name from the text is taken, and its first number too: the next number.
    rename_outcome_reset();
    EXPECT_EQ(0, rename_file_with_text(path.c_str(), "Title", 5, 0, "txt", 0, 64));
    EXPECT_EQ(std::vector<uint8_t>({'n', 'e', 'w'}), testsupport::read_file(dir + "/0000009_Title (2).txt"));
    EXPECT_EQ(std::vector<uint8_t>({'o', 'l', 'd'}), testsupport::read_file(dir + "/0000009_Title.txt"));
    EXPECT_EQ(std::vector<uint8_t>({'o', 'l', 'd'}), testsupport::read_file(dir + "/0000009_Title (1).txt"));
    std::string where;
    EXPECT_EQ(0, rename_outcome(path, &where));
    EXPECT_EQ(dir + "/0000009_Title (2).txt", where);
    // A name from the text at the 255-byte limit that is taken: the numbered name keeps
    // the text (shortened) rather than giving it up.
    const std::string title(300, 'T');
    const std::string full = "0000011_" + std::string(255 - 12, 'T') + ".txt";
    testsupport::write_file(dir + "/" + full, "old", 3);
    path = dir + "/0000011.pdf";
    testsupport::write_file(path, "new", 3);
    EXPECT_EQ(0, rename_file_with_text(path.c_str(), title.c_str(), 300, 0, "txt", 0, 64));
    EXPECT_EQ(std::vector<uint8_t>({'n', 'e', 'w'}), testsupport::read_file(dir + "/" + numbered_name(full, 1)));
    EXPECT_EQ(std::vector<uint8_t>({'o', 'l', 'd'}), testsupport::read_file(dir + "/" + full));
    // A move that fails for another reason (the file is gone) is told as such.
    path = dir + "/0000010.pdf";
    rename_outcome_reset();
    EXPECT_EQ(-1, rename_file_with_text(path.c_str(), "Title", 5, 0, "txt", 0, 64));
    EXPECT_EQ(ENOENT, rename_outcome(path, &where));
    EXPECT_EQ(path, where);
    // Another file's outcome says nothing of this one.
    EXPECT_EQ(0, rename_outcome(dir + "/other.pdf", &where));
    EXPECT_EQ(dir + "/other.pdf", where);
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
