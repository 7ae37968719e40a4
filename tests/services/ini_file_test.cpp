/*
 * Exercises the ini helpers on files in per-test scratch folders. The tests cover how reads match
 * sections, keys and values, how integers and doubles parse, and how writes rewrite a file byte
 * for byte through a ".zbk" working copy. Missing files, backslashed paths, a blocked working
 * copy, the copy's permissions and a size-limited write show when a write fails and that the file
 * is then left as it was.
 */
#include "services/ini_file.h"

#include "file_text.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <filesystem>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::scratch_dir;

namespace {

// ASSERT_TRUE here only leaves put; the calling test goes on after a failed write.
void put(const std::string &path, const std::string &text)
{
    ASSERT_TRUE(testsupport::write_file(path, text.data(), text.size()));
}

std::string ini_in(const std::string &test, const std::string &content)
{
    std::string path = scratch_dir("ini_" + test) + "/config.ini";
    put(path, content);
    return path;
}

} // namespace

TEST(IniRead, LinesAreMatchedWithoutBlanksFirstSectionAndFirstKeyWin)
{
    // Blanks are dropped anywhere in a line, so "[ App ]" names App and "1 0 1" reads 101; the
    // value runs from the first "=", which keeps "a=b". Only the first App section counts, the
    // first non-empty entry of a key wins, and an empty entry is passed over for a later one.
    struct Case {
        const char *content, *section, *key, *expected;
    } cases[] = {
        {"  [ App ]\npid = 1 0 1\n", "App", "pid", "101"},
        {"[app]\npid = 5\n", "App", "pid", "D"},                 // names compare with case
        {"[App]\nsidx = 9\n", "App", "sid", "D"},
        {"[App]\npid = 1\npid = 2\n", "App", "pid", "1"},
        {"[App]\npid=\n", "App", "pid", "D"},                    // nothing after "="
        {"[App]\npid =\npid = 3\n", "App", "pid", "3"},          // an empty entry is skipped
        {"pid = 7\n[App]\n", "App", "pid", "D"},                 // before any section
        {"[App]\n[log]\npid = 1\n", "App", "pid", "D"},          // the next section ends it
        {"[App]\n\n[x]\n[App]\npid = 2\n", "App", "pid", "D"},   // only the first section
        {"[App]\r\npid = 4\r\n", "App", "pid", "4"},
        {"[App]\n\tpid\t=\ta=b \n", "App", "pid", "a=b"},
        {"[App]\npid = 8", "App", "pid", "8"},                   // no line break at the end
        {"[log]\nmd5 = x\n", "App", "md5", "D"},
        {"", "App", "pid", "D"},
    };
    std::string path = ini_in("read_table", "");
    for (const Case &c : cases) {
        put(path, c.content);
        EXPECT_EQ(c.expected, IniReadString(c.section, c.key, "D", path)) << c.content;
    }
}

TEST(IniRead, IntegersUseTheLeadingNumberAndRefuseOverflow)
{
    // The leading number is used ("104x" gives 104), and text with no number gives 0 rather than
    // the default. A value past the int range, or a missing key, gives the default 7.
    struct Case {
        const char *value;
        int expected;
    } cases[] = {
        {"104x", 104}, {"abc", 0}, {"-5", -5}, {"+3", 3}, {"2147483647", INT_MAX}, {"-2147483648", INT_MIN},
        {"2147483648", 7}, {"99999999999999999999999", 7}, {nullptr, 7},
    };
    std::string path = ini_in("read_int", "");
    for (const Case &c : cases) {
        put(path, c.value ? std::string("[App]\nfsi = ") + c.value + "\n" : "[App]\n");
        EXPECT_EQ(c.expected, IniReadInt("App", "fsi", path, 7)) << (c.value ? c.value : "(missing)");
    }
}

TEST(IniWrite, RewritesTheFileByteForByte)
{
    // A found key's line becomes "key = value" while every other byte stays. A missing key goes
    // after the section's last line, and a missing section is appended, after a line break if the
    // file lacks one. New lines end in "\n" even in a CRLF file, and only the first matching line
    // of the first section changes.
    struct Case {
        const char *before, *section, *key, *value, *after;
    } cases[] = {
        // a missing key goes directly before the next section
        {"[App]\npid = 101\n[log]\nmd5 = x\n", "App", "fsi", "1", "[App]\npid = 101\nfsi = 1\n[log]\nmd5 = x\n"},
        {"[App]\n  pid=  102\nsid = 001\n", "App", "pid", "104", "[App]\npid = 104\nsid = 001\n"},
        {"[App]\npid=\n", "App", "pid", "9", "[App]\npid = 9\n"},
        {"[App]\npid=1\npid=2\n", "App", "pid", "3", "[App]\npid = 3\npid=2\n"},
        // a later section of the same name stays as it was
        {"[App]\nsid=1\n[log]\na=1\n[App]\npid=2\n", "App", "pid", "5",
         "[App]\nsid=1\npid = 5\n[log]\na=1\n[App]\npid=2\n"},
        {"", "App", "fsi", "1", "[App]\nfsi = 1\n"},
        {"[log]\nmd5 = x", "App", "fsi", "1", "[log]\nmd5 = x\n[App]\nfsi = 1\n"},
        {"fsi = 0\n[App]\n", "App", "fsi", "1", "fsi = 0\n[App]\nfsi = 1\n"},
        {"[App]\nsidx = 1\n", "App", "sid", "2", "[App]\nsidx = 1\nsid = 2\n"},
        {"[App]\npid = 1", "App", "fsi", "1", "[App]\npid = 1\nfsi = 1\n"},
        {"[App]\r\npid = 1\r\n[log]\r\n", "App", "fsi", "1", "[App]\r\npid = 1\r\nfsi = 1\n[log]\r\n"},
        {"  [ App ]\n\npid=1\n", "App", "pid", "2", "  [ App ]\n\npid = 2\n"},
        {"[log]\ncpuNum = A\n", "log", "hdNum", "", "[log]\ncpuNum = A\nhdNum = \n"},
    };
    std::string path = ini_in("write_table", "");
    for (const Case &c : cases) {
        put(path, c.before);
        ASSERT_TRUE(IniWriteString(c.section, c.key, c.value, path)) << c.before;
        EXPECT_EQ(c.after, file_text(path)) << c.before;
        // After a successful write the .zbk copy holds the same bytes as the file.
        EXPECT_EQ(c.after, file_text(path + ".zbk")) << "the working copy stays beside the file";
    }
}

TEST(IniWrite, WrittenValuesReadBack)
{
    std::string path = ini_in("read_back", "[App]\n");
    ASSERT_TRUE(IniWriteInt("App", "n", path, -42));
    ASSERT_TRUE(IniWriteDouble("App", "x", path, 3.14159265));
    // A double is written with six significant digits: 3.14159265 becomes 3.14159.
    EXPECT_EQ("[App]\nn = -42\nx = 3.14159\n", file_text(path));
    EXPECT_EQ(-42, IniReadInt("App", "n", path, 0));
    EXPECT_DOUBLE_EQ(3.14159, IniReadDouble("App", "x", path, 0));
    EXPECT_DOUBLE_EQ(2.5, IniReadDouble("App", "missing", path, 2.5));
}

TEST(IniFile, MissingFileGivesDefaultsAndCreatesNothing)
{
    std::string dir = scratch_dir("ini_missing");
    for (const std::string &path : {dir + "/config.ini", dir + "/MKRecFile/config.ini"}) {
        EXPECT_EQ("101", IniReadString("App", "pid", "101", path));
        EXPECT_EQ(1, IniReadInt("App", "fsi", path, 1));
        EXPECT_FALSE(IniWriteString("App", "fsi", "1", path));
        EXPECT_FALSE(IniWriteInt("App", "fsi", path, 1));
    }
    // The failed writes left no file, folder or working copy behind.
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST(IniFile, PathsWithBackslashesReachTheFile)
{
    std::string dir = scratch_dir("ini_backslash");
    fs::create_directories(dir + "/MKRecFile");
    put(dir + "/MKRecFile/config.ini", "[App]\npid = 104\n");
    // Backslashes in the path still reach the folder made with forward slashes.
    std::string path = dir + "\\MKRecFile\\config.ini";
    EXPECT_EQ("104", IniReadString("App", "pid", "", path));
    ASSERT_TRUE(IniWriteString("App", "fsi", "1", path));
    EXPECT_EQ("[App]\npid = 104\nfsi = 1\n", file_text(dir + "/MKRecFile/config.ini"));
    EXPECT_TRUE(fs::exists(dir + "/MKRecFile/config.ini.zbk"));
}

TEST(IniWrite, DirectoryInPlaceOfTheWorkingCopyFailsAndLeavesTheFile)
{
    const std::string before = "[App]\npid = 102\n";
    std::string path = ini_in("zbk_dir", before);
    // A directory where the working copy goes makes the write fail before the file itself is
    // touched.
    fs::create_directory(path + ".zbk");
    EXPECT_FALSE(IniWriteString("App", "fsi", "1", path));
    EXPECT_EQ(before, file_text(path));
}

TEST(IniWrite, WorkingCopyTakesTheFilePermissions)
{
    std::string path = ini_in("zbk_mode", "[log]\nmd5 = 0123\n");
    put(path + ".zbk", "old copy\n");
    ASSERT_EQ(0, chmod(path.c_str(), 0600));
    // The old copy's 0644 must give way to the file's 0600.
    ASSERT_EQ(0, chmod((path + ".zbk").c_str(), 0644));
    ASSERT_TRUE(IniWriteString("log", "cpuNum", "ABC", path));
    struct stat st;
    ASSERT_EQ(0, stat((path + ".zbk").c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 07777);
    ASSERT_EQ(0, stat(path.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 07777);
}

// A write error (here: the file-size limit) while the working copy is written is
// reported, and the file is not touched.
TEST(IniWrite, WriteErrorInTheWorkingCopyFailsAndLeavesTheFile)
{
    const std::string before = "[App]\npid = 101\nsid = 001\n"; // 26 bytes
    std::string path = ini_in("write_error", before);
    // The size limit and the ignored signal apply only in the child, so the test process can still
    // write freely.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With SIGXFSZ ignored, the oversized write returns an error instead of ending the child.
        std::signal(SIGXFSZ, SIG_IGN);
        // The new line "long = " plus 100 characters and a line break brings the 26-byte file to
        // 134 bytes, past the 64-byte limit.
        struct rlimit limit = {64, 64};
        setrlimit(RLIMIT_FSIZE, &limit);
        bool ok = IniWriteString("App", "long", std::string(100, 'x'), path);
        // Exit 0 means the write reported failure; _exit leaves the child without running exit
        // handlers.
        _exit(ok ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "the write must report the error";
    EXPECT_EQ(before, file_text(path));
}
