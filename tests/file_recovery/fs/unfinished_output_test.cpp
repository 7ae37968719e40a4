// Unfinished copies: written under a temporary name that no recovered file can take,
// given their real name only when finished, never replacing a file, on every road a
// destination's file system leaves for the rename.
#include "file_recovery/fs/safe_path.h"
#include "file_recovery/fs/unfinished_batch.h"
#include "file_recovery/fs/unfinished_output.h"

#include "support/fixtures.h"
#include "support/syscall_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <future>
#include <linux/aio_abi.h>
#include <set>
#include <sys/resource.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

// The file systems a destination may have, as the rename sees them: 0 takes
// RENAME_NOREPLACE (ext4, FAT, exFAT and NTFS in the kernel); 1 answers EINVAL to it
// but takes hard links (a FUSE NTFS); 2 takes neither (a FUSE exFAT). 1 and 2 are FUSE
// file systems to statfs too.
static int g_destination_fs = 0;

extern "C" int statfs(const char *path, struct statfs *buf) noexcept
{
    using fn = int (*)(const char *, struct statfs *);
    static const fn real = reinterpret_cast<fn>(dlsym(RTLD_NEXT, "statfs"));
    const int r = real(path, buf);
    if (r == 0 && g_destination_fs != 0)
        buf->f_type = 0x65735546; // FUSE's
    return r;
}

extern "C" int statfs64(const char *path, struct statfs64 *buf) noexcept
{
    using fn = int (*)(const char *, struct statfs64 *);
    static const fn real = reinterpret_cast<fn>(dlsym(RTLD_NEXT, "statfs64"));
    const int r = real(path, buf);
    if (r == 0 && g_destination_fs != 0)
        buf->f_type = 0x65735546;
    return r;
}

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

// What the batch tests watch and refuse: the sync calls made; a file system whose sync
// fails (EIO); a file whose own sync fails (EIO: its path ends so), called or queued
// for the kernel; a kernel that runs no queued syncs (no asynchronous I/O); and whether
// a plain rename ever met its new name taken (it would replace that file).
static int g_fdatasyncs = 0;
static bool g_syncfs_fails = false;
static std::string g_failing_file;
static bool g_no_queue = false;
static bool g_rename_over_taken = false;

// The syncs queued for the kernel: the path of each, with its kind.
struct queued_t {
    std::string path;
    bool data_only;
};
static std::vector<queued_t> g_queued;
static std::set<uint64_t> g_failing_tags; // the queued syncs of the failing file
// The waits for queued syncs to come; the one of these numbers (counted from 1) fails,
// as a kernel that lost count (EIO), its ends left untold.
static int g_getevents = 0;
static int g_lost_wait = 0;

static std::string path_of(int fd)
{
    char path[4096] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(link.c_str(), path, sizeof(path) - 1);
    return std::string(path, n > 0 ? static_cast<size_t>(n) : 0);
}

static bool failing(const std::string &at)
{
    return !g_failing_file.empty() && at.size() >= g_failing_file.size() &&
           at.compare(at.size() - g_failing_file.size(), g_failing_file.size(), g_failing_file) == 0;
}

extern "C" long syscall(long number, ...) noexcept
{
    va_list list;
    va_start(list, number);
    const testsupport::syscall_args_t args = testsupport::syscall_args(list);
    va_end(list);
    if (g_no_queue && (number == SYS_io_setup || number == SYS_io_submit)) {
        errno = ENOSYS;
        return -1;
    }
    if (number == SYS_io_getevents && ++g_getevents == g_lost_wait) {
        errno = EIO;
        return -1;
    }
    const long r = testsupport::real_syscall(number, args);
    if (number == SYS_io_submit) {
        for (long i = 0; i < r; i++) {
            const iocb *request = reinterpret_cast<iocb **>(args.a[2])[i];
            const std::string at = path_of(static_cast<int>(request->aio_fildes));
            g_queued.push_back({at, request->aio_lio_opcode == IOCB_CMD_FDSYNC});
            if (failing(at))
                g_failing_tags.insert(request->aio_data);
        }
    }
    if (number == SYS_io_getevents) {
        auto *ends = reinterpret_cast<io_event *>(args.a[3]);
        for (long i = 0; i < r; i++)
            if (g_failing_tags.count(ends[i].data) != 0)
                ends[i].res = -EIO;
    }
    return r;
}

extern "C" int syncfs(int fd) noexcept
{
    if (g_syncfs_fails) {
        errno = EIO;
        return -1;
    }
    using fn = int (*)(int);
    static const fn real = reinterpret_cast<fn>(dlsym(RTLD_NEXT, "syncfs"));
    return real(fd);
}

extern "C" int fdatasync(int fd)
{
    g_fdatasyncs++;
    if (failing(path_of(fd))) {
        errno = EIO;
        return -1;
    }
    using fn = int (*)(int);
    static const fn real = reinterpret_cast<fn>(dlsym(RTLD_NEXT, "fdatasync"));
    return real(fd);
}

extern "C" int fsync(int fd)
{
    if (failing(path_of(fd))) {
        errno = EIO;
        return -1;
    }
    using fn = int (*)(int);
    static const fn real = reinterpret_cast<fn>(dlsym(RTLD_NEXT, "fsync"));
    return real(fd);
}

extern "C" int rename(const char *oldpath, const char *newpath) noexcept
{
    struct stat st;
    if (lstat(newpath, &st) == 0)
        g_rename_over_taken = true;
    using fn = int (*)(const char *, const char *);
    static const fn real = reinterpret_cast<fn>(dlsym(RTLD_NEXT, "rename"));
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

// ---- Batches: many files synced once, then named together ----------------------------

namespace {

// One output written and finished on this thread: where it lies afterwards ("" when it
// could not be written); *kept gets the path it is given or kept for.
std::string finish_one(const std::string &root, const std::string &rel, const std::string &content,
                       std::string *kept)
{
    unfinished_output_t out;
    if (!unfinished_output_open(root, rel, false, &out))
        return "";
    fwrite(content.data(), 1, content.size(), out.file);
    return unfinished_output_finish(&out, kept) ? out.path : "";
}

bool temporary(const std::string &name)
{
    return name.rfind(UNFINISHED_PREFIX, 0) == 0;
}

// In a batch, finished files wait under their temporary names, unsynced; the names
// they will take are kept for them at once (a clash with a file on the disk or with
// another waiting file gives the numbered name, and a folder may not take a kept
// name). At the naming, on a kernel file system each file is synced alone (its own
// fdatasync, queued for the kernel with the others) and never the whole file system,
// and at the end the folders that hold the names are synced too (and the parent of a
// folder met first, where its own name lies); on a FUSE one, or where the kernel runs
// no queued syncs, one sync of the file system names them all and one more at the end
// puts the names on the disk. No empty file stands under a real name at any time, on
// any destination, and no rename meets a taken name.
TEST(UnfinishedBatch, FilesWaitUnderTheirTemporaryNamesAndAreNamedTogether)
{
    const struct {
        int destination;
        bool no_queue;
    } roads[] = {{0, false}, {1, false}, {2, false}, {0, true}};
    for (const auto &road : roads) {
        const bool alone = road.destination == 0 && !road.no_queue;
        SCOPED_TRACE("destination file system " + std::to_string(road.destination) +
                     (road.no_queue ? ", no queued syncs" : ""));
        const std::string root = testsupport::scratch_dir("batch_" + std::to_string(road.destination) +
                                                          (road.no_queue ? "_no_queue" : ""));
        const std::string folder = root + "/C";
        ASSERT_TRUE(make_directory_tree(folder));
        ASSERT_TRUE(testsupport::write_file(folder + "/b.txt", "earlier", 7));
        g_destination_fs = road.destination;
        g_no_queue = road.no_queue;
        g_rename_over_taken = false;
        g_queued.clear();
        const int fdatasyncs = g_fdatasyncs;

        unfinished_batch_t batch;
        unfinished_batch_begin(&batch);
        EXPECT_EQ(&batch, unfinished_batch_current());
        const struct {
            const char *rel, *content, *kept;
        } files[] = {
            {"C/a.txt", "first a", "a.txt"},      {"C/a.txt", "second a", "a (1).txt"},
            {"C/b.txt", "new b", "b (1).txt"},    {"C/Docs", "a file named Docs", "Docs"},
            {"C/数据.txt", "one", "数据.txt"},    {"C/数据.txt", "two", "数据 (1).txt"},
            {"C/empty.txt", "", "empty.txt"},
        };
        std::vector<std::string> named = {"Docs (1)", "b.txt"};
        std::vector<std::string> temporaries;
        for (const auto &f : files) {
            std::string kept;
            const std::string lies = finish_one(root, f.rel, f.content, &kept);
            ASSERT_TRUE(temporary(fs::path(lies).filename().string())) << lies;
            EXPECT_EQ(folder + "/" + f.kept, kept);
            EXPECT_FALSE(fs::exists(kept)) << kept;
            named.push_back(f.kept);
            temporaries.push_back(lies);
        }
        std::string made;
        ASSERT_TRUE(make_output_folder(root, "C/Docs", &made));
        EXPECT_EQ(folder + "/Docs (1)", made);
        std::vector<std::string> before = names_in(folder);
        EXPECT_EQ(std::size(files), size_t(std::count_if(before.begin(), before.end(), temporary)));
        EXPECT_EQ("earlier", text_of(folder + "/b.txt"));
        EXPECT_TRUE(g_queued.empty()); // nothing synced before the naming

        unfinished_batch_name(&batch);
        EXPECT_EQ(alone ? 0u : 1u, batch.syncs);
        std::vector<std::string> synced;
        for (const queued_t &q : g_queued)
            if (q.data_only)
                synced.push_back(q.path);
        std::sort(synced.begin(), synced.end());
        std::sort(temporaries.begin(), temporaries.end());
        EXPECT_EQ(alone ? temporaries : std::vector<std::string>{}, synced);
        for (const auto &f : files)
            EXPECT_EQ(f.content, text_of(folder + "/" + f.kept)) << f.kept;
        std::sort(named.begin(), named.end());
        EXPECT_EQ(named, names_in(folder));
        unfinished_batch_end(&batch);
        EXPECT_EQ(alone ? 0u : 2u, batch.syncs); // the names
        std::set<std::string> name_syncs;
        for (const queued_t &q : g_queued)
            if (!q.data_only)
                name_syncs.insert(q.path);
        EXPECT_EQ(alone, name_syncs.count(folder) == 1 && name_syncs.count(root) == 1);
        EXPECT_EQ(nullptr, unfinished_batch_current());
        EXPECT_EQ(0u, batch.failed);
        EXPECT_EQ(fdatasyncs, g_fdatasyncs);
        EXPECT_FALSE(g_rename_over_taken);
        g_destination_fs = 0;
        g_no_queue = false;
    }
}

// More files than the kernel's queue holds at a time are named together too: the
// naming waits for what is under way and queues the rest.
TEST(UnfinishedBatch, AllOfAFullQueuesFilesAreSyncedAndNamed)
{
    const std::string root = testsupport::scratch_dir("batch_many");
    const unsigned files = 3 * UNFINISHED_BATCH_FILES;
    g_queued.clear();
    unfinished_batch_t batch;
    unfinished_batch_begin(&batch);
    for (unsigned i = 0; i < files; i++)
        ASSERT_NE("", finish_one(root, "C/f" + std::to_string(i), std::to_string(i), nullptr));
    unfinished_batch_end(&batch);
    EXPECT_EQ(0u, batch.failed);
    EXPECT_EQ(files, size_t(std::count_if(g_queued.begin(), g_queued.end(), [](auto &q) { return q.data_only; })));
    for (unsigned i = 0; i < files; i++)
        ASSERT_EQ(std::to_string(i), text_of(root + "/C/f" + std::to_string(i)));
    EXPECT_EQ(files, names_in(root + "/C").size());
}

// A name another program takes while the file waits is never replaced: the file gets
// the next free numbered name; a rename alone on a destination without a refusing
// rename never replaces either, nor leaves anything under the name first.
TEST(UnfinishedBatch, ANameTakenMeanwhileGivesTheNextNumber)
{
    for (int destination : {0, 1, 2}) {
        SCOPED_TRACE("destination file system " + std::to_string(destination));
        const std::string root = testsupport::scratch_dir("batch_meanwhile_" + std::to_string(destination));
        g_destination_fs = destination;
        g_rename_over_taken = false;
        unfinished_batch_t batch;
        unfinished_batch_begin(&batch);
        std::string kept;
        finish_one(root, "C/x.txt", "ours", &kept);
        EXPECT_EQ(root + "/C/x.txt", kept);
        ASSERT_TRUE(testsupport::write_file(root + "/C/x.txt", "another program's", 17));
        unfinished_batch_end(&batch);
        g_destination_fs = 0;
        EXPECT_EQ(0u, batch.failed);
        EXPECT_EQ("another program's", text_of(root + "/C/x.txt"));
        EXPECT_EQ("ours", text_of(root + "/C/x (1).txt"));
        EXPECT_EQ((std::vector<std::string>{"x (1).txt", "x.txt"}), names_in(root + "/C"));
        EXPECT_FALSE(g_rename_over_taken);
    }
}

// A sync or a rename refused at the naming: the file it took is removed (nothing under
// its real name, nothing under its temporary one), counted with its reason, and the
// others are named. A FUSE file system whose sync fails has each file synced alone,
// so a failure that took none of them costs nothing. A kernel that runs no queued
// syncs has the file system synced instead.
TEST(UnfinishedBatch, RefusalsAtTheNamingAreCountedAndLeaveNothing)
{
    const struct {
        const char *what;
        int destination;
        bool no_queue;
        bool file_system_sync_fails;
        bool own_sync_fails;
        bool temporary_removed;
        int error; // of bad.txt; 0: it is named
    } cases[] = {
        {"bad.txt's own sync fails", 0, false, false, true, false, EIO},
        {"bad.txt's temporary file is gone", 0, false, false, false, true, ENOENT},
        {"no queued syncs: bad.txt's temporary file is gone", 0, true, false, false, true, ENOENT},
        {"no queued syncs: the file system's sync passes", 0, true, false, true, false, 0},
        {"FUSE: the file system's sync and bad.txt's own fail", 2, false, true, true, false, EIO},
        {"FUSE: the file system's sync fails, each file's own passes", 2, false, true, false, false, 0},
        {"FUSE: bad.txt's temporary file is gone", 2, false, false, false, true, ENOENT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string root = testsupport::scratch_dir(std::string("batch_refused_") + c.what);
        g_destination_fs = c.destination;
        g_no_queue = c.no_queue;
        unfinished_batch_t batch;
        unfinished_batch_begin(&batch);
        std::string good, bad;
        finish_one(root, "C/good.txt", "good", &good);
        const std::string bad_lies = finish_one(root, "C/bad.txt", "bad", &bad);
        if (c.temporary_removed) {
            ASSERT_EQ(0, unlink(bad_lies.c_str()));
        }
        g_syncfs_fails = c.file_system_sync_fails;
        g_failing_file = c.own_sync_fails ? "/" + unfinished_name("bad.txt") : "";
        g_failing_tags.clear();
        unfinished_batch_name(&batch);
        g_syncfs_fails = false;
        g_failing_file.clear();
        unfinished_batch_end(&batch);
        g_destination_fs = 0;
        g_no_queue = false;
        EXPECT_EQ(c.destination != 0 || c.no_queue ? 2u : 0u, batch.syncs);
        EXPECT_EQ("good", text_of(good));
        EXPECT_EQ(c.error != 0 ? 1u : 0u, batch.failed);
        EXPECT_EQ(c.error, batch.error);
        if (c.error != 0)
            EXPECT_EQ((std::vector<std::string>{"good.txt"}), names_in(root + "/C"));
        else
            EXPECT_EQ("bad", text_of(bad));
    }
}

// Between two files a batch is named once it is due: a full batch, its bytes at the
// limit, a second since its first file waited, or a large file next (its long copy is
// not waited through); not before.
TEST(UnfinishedBatch, ABatchIsNamedOnceItIsDue)
{
    const uint64_t bytes = UNFINISHED_BATCH_BYTES, large = UNFINISHED_BATCH_LARGE;
    const struct {
        const char *what;
        unsigned files;
        uint64_t length; // of the first file
        uint64_t next;
        int waited_ms;
        bool due;
    } cases[] = {
        {"a few files", 3, 1, 1, 0, false},
        {"one short of a full batch", UNFINISHED_BATCH_FILES - 1, 1, 1, 0, false},
        {"a full batch", UNFINISHED_BATCH_FILES, 1, 1, 0, true},
        {"the bytes one short of the limit", 1, bytes - 1, 1, 0, false},
        {"the bytes at the limit", 1, bytes, 1, 0, true},
        {"a file a byte short of large next", 1, 100, large - 1, 0, false},
        {"a large file next", 1, 100, large, 0, true},
        {"half a second", 1, 1, 1, UNFINISHED_BATCH_MS / 2, false},
        {"a second", 1, 1, 1, UNFINISHED_BATCH_MS, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string root = testsupport::scratch_dir(std::string("batch_due_") + c.what);
        unfinished_batch_t batch;
        unfinished_batch_begin(&batch);
        for (unsigned i = 0; i < c.files; i++) {
            unfinished_output_t out;
            ASSERT_TRUE(unfinished_output_open(root, "C/f" + std::to_string(i), false, &out));
            // Its last byte written: the bytes before it a hole.
            ASSERT_EQ(0, fseeko(out.file, static_cast<off_t>(i == 0 ? c.length : 1) - 1, SEEK_SET));
            ASSERT_NE(EOF, fputc('x', out.file));
            ASSERT_TRUE(unfinished_output_finish(&out, nullptr));
        }
        batch.first_wait = std::chrono::steady_clock::now() - std::chrono::milliseconds(c.waited_ms);
        unfinished_batch_before(&batch, c.next);
        EXPECT_EQ(c.due, batch.waiting.empty());
        EXPECT_EQ(c.due, fs::exists(root + "/C/f0"));
        unfinished_batch_end(&batch);
        EXPECT_TRUE(fs::exists(root + "/C/f0"));
    }
}

} // namespace

// ---- A naming's syncs that fail: the export ends, and no whole file is lost ---------

namespace {

// Runs body on a thread of its own (a batch is its thread's) and waits for it: a naming
// that hangs ends the test program rather than the test run.
void within_minutes(const std::function<void()> &body)
{
    std::packaged_task<void()> task(body);
    std::future<void> done = task.get_future();
    std::thread(std::move(task)).detach();
    if (done.wait_for(std::chrono::minutes(3)) != std::future_status::ready) {
        ADD_FAILURE() << "the naming hangs";
        fflush(stdout);
        std::_Exit(1);
    }
    done.get();
}

// Files of content "<name>" at each rel, finished in batch (named once due, as the export
// names them, between two files).
void export_all(unfinished_batch_t *batch, const std::string &root, const std::vector<std::string> &rels)
{
    for (const std::string &rel : rels) {
        unfinished_batch_before(batch, 1);
        ASSERT_NE("", finish_one(root, rel, rel, nullptr)) << rel;
    }
}

// Every file either lies whole under its real name, or was counted failed; nothing
// lies under a temporary name. The files under their real names, and those not.
size_t whole_under_real_names(const std::string &root, const std::vector<std::string> &rels)
{
    size_t whole = 0;
    for (const std::string &rel : rels)
        whole += fs::exists(root + "/" + rel) && text_of(root + "/" + rel) == rel;
    for (const auto &e : fs::recursive_directory_iterator(root))
        EXPECT_FALSE(temporary(e.path().filename().string())) << e.path();
    return whole;
}

std::vector<std::string> files_in(const std::string &folder, unsigned n)
{
    std::vector<std::string> rels;
    for (unsigned i = 0; i < n; i++)
        rels.push_back(folder + "/f" + std::to_string(i));
    return rels;
}

// The kernel fails once to tell the ends of the queued syncs: in the first naming's wait
// (its files' ends untold), in the wait for a full queue's room (part of a naming's
// files queued, the rest not), and in the second naming's wait (the first naming's
// folders' syncs untold too). The queue is given up: what was not told is synced again
// with its file system, every later batch is synced so, the export ends, and every
// file lies whole under its real name, none counted failed.
TEST(UnfinishedBatchFaults, ALostWaitSyncsWithTheFileSystemAndEnds)
{
    const struct {
        const char *what;
        int lost_wait;
        unsigned files; // in one folder, named in batches
        bool one_naming; // all of them at the end, past the queue's room
    } cases[] = {
        {"the first naming's wait", 1, 2 * UNFINISHED_BATCH_FILES + 7, false},
        {"the wait for room in a full queue", 1, 3 * UNFINISHED_BATCH_FILES, true},
        {"the second naming's wait", 2, 2 * UNFINISHED_BATCH_FILES + 7, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string root = testsupport::scratch_dir(std::string("batch_lost_wait_") + c.what);
        const std::vector<std::string> rels = files_in("C", c.files);
        unfinished_batch_t batch;
        g_getevents = 0;
        g_lost_wait = c.lost_wait;
        within_minutes([&] {
            unfinished_batch_begin(&batch);
            if (c.one_naming) {
                for (const std::string &rel : rels)
                    ASSERT_NE("", finish_one(root, rel, rel, nullptr));
            } else {
                export_all(&batch, root, rels);
            }
            unfinished_batch_end(&batch);
        });
        g_lost_wait = 0;
        EXPECT_GE(g_getevents, c.lost_wait);
        EXPECT_TRUE(batch.queue_refused);
        EXPECT_GE(batch.syncs, 1u); // its file system's
        EXPECT_EQ(0u, batch.failed);
        EXPECT_EQ(rels.size(), whole_under_real_names(root, rels));
    }
}

// A folder whose sync fails: the files named there, and in the folders new to the batch
// below it, are counted failed (with the reason), and stay whole under their names; the
// files of a folder whose syncs passed are not. Through the queue, over two namings and
// the end; on a FUSE file system (its sync fails at the end, and then its folder's own);
// where the kernel runs no queued syncs.
TEST(UnfinishedBatchFaults, AFailedFolderSyncCountsItsFilesFailedAndKeepsThem)
{
    const struct {
        const char *what;
        int destination;
        bool no_queue;
    } roads[] = {{"queued syncs", 0, false}, {"FUSE", 2, false}, {"no queued syncs", 0, true}};
    for (const auto &road : roads) {
        SCOPED_TRACE(road.what);
        const std::string root = testsupport::scratch_dir(std::string("batch_folder_sync_") + road.what);
        // C's sync fails; C/new is made for the export (its name lies in C); D's passes.
        std::vector<std::string> in_c = files_in("C", 2 * UNFINISHED_BATCH_FILES + 3);
        const std::vector<std::string> in_new = files_in("C/new", 5), in_d = files_in("D", 9);
        std::vector<std::string> rels = in_c;
        rels.insert(rels.end(), in_d.begin(), in_d.end());
        rels.insert(rels.end(), in_new.begin(), in_new.end());
        ASSERT_TRUE(make_directory_tree(root + "/C") && make_directory_tree(root + "/D"));
        g_destination_fs = road.destination;
        g_no_queue = road.no_queue;
        g_failing_file = "/C";
        g_failing_tags.clear();
        unfinished_batch_t batch;
        uint32_t failed_before_end = 0;
        within_minutes([&] {
            unfinished_batch_begin(&batch);
            export_all(&batch, root, rels);
            failed_before_end = batch.failed;
            g_syncfs_fails = true; // the end's sync of the file system, where there is one
            unfinished_batch_end(&batch);
        });
        g_syncfs_fails = false;
        g_failing_file.clear();
        g_destination_fs = 0;
        g_no_queue = false;
        EXPECT_EQ(in_c.size() + in_new.size(), batch.failed);
        EXPECT_EQ(EIO, batch.error);
        // The first naming's failures are told at the next one, before the end.
        if (!road.no_queue && road.destination == 0) {
            EXPECT_GT(failed_before_end, 0u);
        }
        EXPECT_EQ(rels.size(), whole_under_real_names(root, rels));
    }
}

} // namespace

namespace {

// Where the open-file limit is low, a batch keeps no more descriptors than it leaves
// room for: more files than the limit wait, and all are synced and named.
TEST(UnfinishedBatch, ALowOpenFileLimitStillNamesAFullBatch)
{
    struct rlimit saved;
    ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &saved));
    const std::string root = testsupport::scratch_dir("batch_low_limit");
    const unsigned files = 200;
    unfinished_batch_t batch;
    unfinished_batch_begin(&batch);
    struct rlimit low = saved;
    low.rlim_cur = 64;
    ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &low));
    std::vector<std::string> lies;
    for (unsigned i = 0; i < files; i++)
        lies.push_back(finish_one(root, "C/f" + std::to_string(i), std::to_string(i), nullptr));
    unfinished_batch_end(&batch);
    ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &saved));
    EXPECT_EQ(0u, batch.failed);
    for (unsigned i = 0; i < files; i++) {
        ASSERT_NE("", lies[i]) << i;
        ASSERT_EQ(std::to_string(i), text_of(root + "/C/f" + std::to_string(i)));
    }
}

} // namespace
