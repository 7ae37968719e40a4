// Unfinished copies: written under a temporary name that no recovered file can take,
// given their real name only when finished, never replacing a file, on every road a
// destination's file system leaves for the rename.
#include "file_recovery/fs/safe_path.h"
#include "file_recovery/fs/unfinished_output.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

// The file systems a destination may have, as the rename sees them: 0 takes
// RENAME_NOREPLACE (ext4, FAT, exFAT and NTFS in the kernel); 1 answers EINVAL to it
// but takes hard links (a FUSE NTFS); 2 takes neither (a FUSE exFAT).
static int g_destination_fs = 0;

extern "C" int renameat2(int olddirfd, const char *oldpath, int newdirfd, const char *newpath,
                         unsigned int flags) noexcept
{
    if (g_destination_fs != 0 && flags != 0) {
        errno = EINVAL;
        return -1;
    }
    using fn = int (*)(int, const char *, int, const char *, unsigned int);
    static const fn real = reinterpret_cast<fn>(dlsym(RTLD_NEXT, "renameat2"));
    return real(olddirfd, oldpath, newdirfd, newpath, flags);
}

extern "C" int link(const char *oldpath, const char *newpath) noexcept
{
    if (g_destination_fs == 2) {
        errno = EPERM;
        return -1;
    }
    using fn = int (*)(const char *, const char *);
    static const fn real = reinterpret_cast<fn>(dlsym(RTLD_NEXT, "link"));
    return real(oldpath, newpath);
}

namespace {

std::string text_of(const std::string &path)
{
    const std::vector<uint8_t> bytes = testsupport::read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> names_in(const std::string &folder)
{
    std::vector<std::string> out;
    for (const auto &e : fs::directory_iterator(folder))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Plain ASCII that every destination takes, short whatever the real name, beginning
// as every temporary name begins; the real name's ASCII shows in it.
TEST(UnfinishedOutput, TemporaryNamesArePlainShortAndSayWhatTheyHold)
{
    std::string wide;
    for (int i = 0; i < 80; i++)
        wide += "文"; // 240 bytes
    struct {
        std::string real, temporary;
    } cases[] = {
        {"report.txt", "~unfinished-report.txt.part"},
        {"数据 恢复.jpg", "~unfinished-_ _.jpg.part"},
        {wide + ".jpeg", "~unfinished-_.jpeg.part"},
        {"a?b*c\"d<e>f|g.doc", "~unfinished-a_b_c_d_e_f_g.doc.part"},
        {std::string(251, 'n') + ".txt", "~unfinished-" + std::string(60, 'n') + ".txt.part"},
        {std::string(255, 'n'), "~unfinished-" + std::string(64, 'n') + ".part"},
        {"tab\there", "~unfinished-tab_here.part"},
    };
    for (const auto &c : cases) {
        const std::string t = unfinished_name(c.real);
        EXPECT_EQ(c.temporary, t) << c.real;
        EXPECT_LE(t.size(), 81u) << c.real;
        for (unsigned char ch : t)
            EXPECT_TRUE(ch >= 0x20 && ch < 0x7f && ch != ':') << c.real;
        // No recovered file is named so.
        EXPECT_NE(t, safe_path_component(t)) << c.real;
    }
}

// Names from a disk that start as a temporary name does, in any case, get another
// first character; near misses keep theirs.
TEST(UnfinishedOutput, NoRecoveredFileTakesATemporaryName)
{
    struct {
        std::string in, out;
    } cases[] = {
        {"~unfinished-report.txt.part", "_unfinished-report.txt.part"},
        {"~UNFINISHED-Photo.JPG", "_UNFINISHED-Photo.JPG"},
        {"~Unfinished-", "_Unfinished-"},
        {"~unfinished.txt", "~unfinished.txt"},
        {"~$report.docx", "~$report.docx"},
        {"unfinished-a.part", "unfinished-a.part"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.out, safe_path_component(c.in)) << c.in;
    // Shortened names too.
    const std::string longest = "~unfinished-" + std::string(300, 'x') + ".txt";
    EXPECT_EQ('_', safe_path_component(longest)[0]);
    EXPECT_EQ("_unfinished-x/b", safe_relative_path("~unfinished-x/b"));
}

// Written under the temporary name in the destination folder, the real name only at
// the end; a clash with an earlier file gives the numbered name and leaves that file
// as it was; a temporary file left by an earlier run is not touched either.
TEST(UnfinishedOutput, TheRealNameComesWhenTheFileIsWholeAndReplacesNothing)
{
    for (int destination : {0, 1, 2}) {
        SCOPED_TRACE("destination file system " + std::to_string(destination));
        const std::string root = testsupport::scratch_dir("unfinished_" + std::to_string(destination));
        const std::string folder = root + "/C/Docs";
        ASSERT_TRUE(make_directory_tree(folder));
        ASSERT_TRUE(testsupport::write_file(folder + "/a.txt", "earlier", 7));
        ASSERT_TRUE(testsupport::write_file(folder + "/~unfinished-a.txt.part", "left", 4));
        g_destination_fs = destination;

        std::vector<std::string> finished;
        for (const char *content : {"first", "second"}) {
            unfinished_output_t out;
            ASSERT_TRUE(unfinished_output_open(root, "/C/Docs/a.txt", false, &out));
            EXPECT_EQ(folder + "/~unfinished-a.txt (1).part", out.path);
            fputs(content, out.file);
            fflush(out.file);
            // While it is written, the real names are as they were.
            EXPECT_EQ("earlier", text_of(folder + "/a.txt"));
            EXPECT_EQ(finished.size() == 1, fs::exists(folder + "/a (1).txt"));
            std::string where;
            ASSERT_TRUE(unfinished_output_finish(&out, &where));
            EXPECT_EQ(nullptr, out.file);
            EXPECT_EQ(content, text_of(where));
            finished.push_back(where);
        }
        g_destination_fs = 0;
        EXPECT_EQ((std::vector<std::string>{folder + "/a (1).txt", folder + "/a (2).txt"}), finished);
        EXPECT_EQ("earlier", text_of(folder + "/a.txt"));
        EXPECT_EQ("left", text_of(folder + "/~unfinished-a.txt.part"));
        EXPECT_EQ((std::vector<std::string>{"a (1).txt", "a (2).txt", "a.txt", "~unfinished-a.txt.part"}),
                  names_in(folder));
    }
}

// The rename alone, on each road: a taken name is refused (EEXIST) and keeps its file,
// a free one is taken, and the free-name search settles on the first free number.
TEST(UnfinishedOutput, RenamesNeverReplaceOnAnyDestination)
{
    for (int destination : {0, 1, 2}) {
        SCOPED_TRACE("destination file system " + std::to_string(destination));
        const std::string dir = testsupport::scratch_dir("no_replace_" + std::to_string(destination));
        ASSERT_TRUE(testsupport::write_file(dir + "/from", "new", 3));
        ASSERT_TRUE(testsupport::write_file(dir + "/taken", "old", 3));
        ASSERT_TRUE(testsupport::write_file(dir + "/x.bin", "x", 1));
        ASSERT_TRUE(testsupport::write_file(dir + "/x (1).bin", "x1", 2));
        g_destination_fs = destination;
        EXPECT_EQ(EEXIST, rename_no_replace(dir + "/from", dir + "/taken"));
        EXPECT_EQ(0, rename_no_replace(dir + "/from", dir + "/free"));
        std::string chosen;
        EXPECT_EQ(0, rename_to_free_name(dir + "/free", dir, "x.bin", &chosen));
        EXPECT_EQ(ENOENT, rename_no_replace(dir + "/gone", dir + "/other"));
        g_destination_fs = 0;
        EXPECT_EQ(dir + "/x (2).bin", chosen);
        EXPECT_EQ("new", text_of(chosen));
        EXPECT_EQ("old", text_of(dir + "/taken"));
        EXPECT_EQ((std::vector<std::string>{"taken", "x (1).bin", "x (2).bin", "x.bin"}), names_in(dir));
    }
}

// A copy that is not whole goes, with nothing left under any name; one that can't be
// created leaves nothing either.
TEST(UnfinishedOutput, ADiscardedCopyLeavesNothing)
{
    const std::string root = testsupport::scratch_dir("unfinished_discard");
    unfinished_output_t out;
    ASSERT_TRUE(unfinished_output_open(root, "C/big.bin", true, &out));
    fputs("part of it", out.file);
    errno = ENOSPC;
    unfinished_output_discard(&out);
    EXPECT_EQ(ENOSPC, errno);
    EXPECT_EQ(nullptr, out.file);
    EXPECT_TRUE(fs::is_empty(root + "/C"));

    // Its folder's place is taken by a file that can't be made a folder's way.
    ASSERT_TRUE(testsupport::write_file(root + "/file", "x", 1));
    EXPECT_FALSE(unfinished_output_open(root + "/file", "a.txt", false, &out));
    EXPECT_EQ(nullptr, out.file);
    EXPECT_FALSE(unfinished_output_open(root, "///", false, &out));
}

} // namespace
