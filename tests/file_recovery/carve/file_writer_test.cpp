#include "carve_test_util.h"

#include "file_recovery/carve/file_writer.h"
#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/carve/found_file_list.h"
#include "file_recovery/disk/disk_cache.h"
#include "file_recovery/fs/unfinished_output.h"
#include "support/fixtures.h"
#include "support/log_capture.h"
#include "support/mem_disk.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <sys/resource.h>

namespace fs = std::filesystem;

namespace {

// A disk whose byte at x is a function of x, of any size, with bad sectors. A read
// that meets a bad sector returns what came before it and leaves junk after it, as a
// device does; the system reads it through the read cache (Fixture::cached).
struct PatternDisk {
    uint64_t size;
    std::set<uint64_t> bad; // sector numbers
    uint32_t max_count = 0;
    uint64_t reads = 0;
};

// The byte at x repeats with a prime period, so a copy from a wrong offset (one cut
// to 32 bits included) shows.
const uint64_t PERIOD = 1048573;
const std::vector<uint8_t> &pattern_table()
{
    static std::vector<uint8_t> t = [] {
        std::vector<uint8_t> v(PERIOD + 65536 * 2);
        for (uint64_t x = 0; x < v.size(); x++)
            v[x] = static_cast<uint8_t>(((x % PERIOD) * 2654435761u) >> 11);
        return v;
    }();
    return t;
}

uint8_t pattern(uint64_t x)
{
    return pattern_table()[x % PERIOD];
}

// Copies the pattern of [x, x + n) (n <= 128 KiB) into out.
void fill_pattern(uint8_t *out, uint64_t x, uint32_t n)
{
    memcpy(out, pattern_table().data() + x % PERIOD, n);
}

int32_t pattern_pread(disk_dev_t *disk, void *buffer, uint32_t count, uint64_t offset)
{
    auto *d = static_cast<PatternDisk *>(disk->data);
    d->reads++;
    d->max_count = std::max(d->max_count, count);
    auto *out = static_cast<uint8_t *>(buffer);
    memset(out, 0xEE, count);
    uint64_t valid_end = std::min<uint64_t>(offset + count, std::max(d->size, offset));
    auto bad = d->bad.lower_bound(offset / 512);
    if (bad != d->bad.end() && *bad * 512 < valid_end)
        valid_end = std::max(offset, *bad * 512);
    uint32_t valid = static_cast<uint32_t>(valid_end - offset);
    for (uint32_t done = 0; done < valid; done += 65536)
        fill_pattern(out + done, offset + done, std::min<uint32_t>(65536, valid - done));
    return valid == 0 ? -1 : static_cast<int32_t>(valid);
}

struct Fixture {
    PatternDisk data;
    disk_dev_t disk{};
    part_rec_t part{};
    std::string top;  // a scratch folder of its own
    std::string root; // the export root inside it
    carved_file_t file;

    Fixture(const std::string &name, uint64_t size)
        : top(testsupport::scratch_dir("writer_" + name)), root(top + "/out")
    {
        data.size = size;
        disk.data = &data;
        disk.pread = pattern_pread;
        disk.disk_size = size;
        disk.real_size = size;
        disk.sector_size = 512;
        part.part_size = size;
        scan_params.disk = &disk;
        scan_params.partition = &part;
        scan_params.blocksize = 4096;
        scan_params.output_folder = root.data();
        carved_file_reset(&file);
        file.descriptor = nullptr;
    }
    ~Fixture()
    {
        if (cache != nullptr)
            cache->clean(cache);
        scan_params.disk = nullptr;
        scan_params.partition = nullptr;
        scan_params.output_folder = nullptr;
    }
    // The disk as every disk of the system is read: through the read cache, which gives
    // every sector that reads and zeros for the bad ones.
    disk_dev_t *cache = nullptr;
    disk_dev_t *cached()
    {
        if (cache == nullptr) {
            disk.clean = [](disk_dev_t *) {};
            cache = new_disk_cache(&disk, 0);
        }
        return cache;
    }
    void found(const char *name, uint64_t start, uint64_t size, uint64_t expected)
    {
        snprintf(file.name, sizeof(file.name), "%s", name);
        file.location.start = start;
        file.size = size;
        file.expected_size = expected;
    }
    // Every regular file under the scratch folder, relative to the export root.
    std::set<std::string> files() const
    {
        std::set<std::string> out;
        for (auto &e : fs::recursive_directory_iterator(top))
            if (e.is_regular_file())
                out.insert(fs::relative(e.path(), root).string());
        return out;
    }
    bool matches_disk(const std::string &rel, uint64_t start, uint64_t length) const
    {
        FILE *f = fopen((root + "/" + rel).c_str(), "rb");
        if (f == nullptr)
            return false;
        std::vector<uint8_t> buf(65536), want(65536);
        uint64_t at = 0;
        size_t n;
        bool same = true;
        while (same && (n = fread(buf.data(), 1, buf.size(), f)) > 0) {
            fill_pattern(want.data(), start + at, static_cast<uint32_t>(n));
            same = memcmp(buf.data(), want.data(), n) == 0;
            at += n;
        }
        fclose(f);
        return same && at == length;
    }
};

TEST(FileWriter, ExpectedSizeWinsAndIsBounded)
{
    struct Case {
        uint64_t start, size, expected, max_size, part_size;
        int result;
        uint64_t written; // 0: no file
    } cases[] = {
        {4096, 8192, 5000, 0, 1 << 20, 0, 5000},          // one read and one write of 5000 bytes
        {4096, 8192, 0, 0, 1 << 20, 0, 8192},
        {4096, 0, 0, 0, 1 << 20, -1, 0},                   // nothing to write
        {4096, 131072, 100000, 65536, 1 << 20, 0, 65536}, // announced size past the format's maximum
        {4096, 8192, 1ull << 40, 0, 1 << 20, 0, 8192},      // past what was carved, no check to confirm it
        {(1 << 20) - 1000, 8192, 0, 0, 1 << 20, 0, 1000},   // cut at the partition's end
        {(1 << 20) - 1000, 4096, 1ull << 33, 0, 1 << 20, 0, 1000},
        {1 << 20, 4096, 0, 0, 1 << 20, -1, 0},              // starts past the partition
        {4096, 8192, 0, 0, 1 << 30, 0, 8192},               // partition larger than the disk
    };
    int i = 0;
    for (auto &c : cases) {
        Fixture fx("bounds" + std::to_string(i++), 4 << 20);
        fx.part.part_size = c.part_size;
        format_desc_t desc{"bin", "", 0, c.max_size, 1, 1, nullptr};
        fx.file.descriptor = &desc;
        fx.found("0000008.bin", c.start, c.size, c.expected);
        EXPECT_EQ(c.result, write_carved_file(&scan_params, "X", &fx.file)) << c.start << " " << c.size;
        if (c.written == 0) {
            EXPECT_TRUE(fx.files().empty());
        } else {
            EXPECT_EQ(std::set<std::string>{"X/0000008.bin"}, fx.files());
            EXPECT_TRUE(fx.matches_disk("X/0000008.bin", c.start, c.written)) << c.start << " " << c.size;
        }
        if (i == 1) {
            EXPECT_EQ(1u, fx.data.reads);
        }
    }
}

TEST(FileWriter, FoldersAreMadeAndNothingLeavesTheRoot)
{
    struct Case {
        const char *folder;
        const char *name;
        const char *path;
    } cases[] = {
        {"C 深度扫描结果/图片/jpg", "0000001.jpg", "C 深度扫描结果/图片/jpg/0000001.jpg"},
        {"../../outside", "0000001.jpg", "_../_../outside/0000001.jpg"},
        {"a//./b\\c", "0000001.jpg", "a/_./b_c/0000001.jpg"},
        {"", "0000001.jpg", "0000001.jpg"},
        {"x", "0000001./../../evil", "x/0000001._.._.._evil"},
        {"x", "..", "x/_.."},
        {"C:", "0000001.t\x01xt", "C_/0000001.t_xt"},
    };
    int i = 0;
    for (auto &c : cases) {
        Fixture fx("paths" + std::to_string(i++), 1 << 20);
        // The export root itself need not exist yet.
        std::string root = fx.root + "/not/yet";
        scan_params.output_folder = root.data();
        fx.found(c.name, 0, 100, 0);
        EXPECT_EQ(0, write_carved_file(&scan_params, c.folder, &fx.file)) << c.folder << " " << c.name;
        EXPECT_EQ(std::set<std::string>{std::string("not/yet/") + c.path}, fx.files()) << c.folder << " " << c.name;
    }
}

TEST(FileWriter, APathTooLongFailsWithoutWriting)
{
    Fixture fx("long", 1 << 20);
    std::string folder;
    for (int i = 0; i < 30; i++)
        folder += std::string(200, 'd') + "/";
    fx.found("0000001.jpg", 0, 100, 0);
    EXPECT_EQ(-1, write_carved_file(&scan_params, folder.c_str(), &fx.file));
    EXPECT_TRUE(fx.files().empty());
}

TEST(FileWriter, ExistingFilesAreNeverReplaced)
{
    Fixture fx("unique", 1 << 20);
    fx.found("0000002.jpg", 0, 100, 0);
    EXPECT_EQ(0, write_carved_file(&scan_params, "jpg", &fx.file));
    fx.found("0000002.jpg", 4096, 200, 0);
    EXPECT_EQ(0, write_carved_file(&scan_params, "jpg", &fx.file));
    EXPECT_EQ(0, write_carved_file(&scan_params, "jpg", &fx.file));
    EXPECT_EQ((std::set<std::string>{"jpg/0000002.jpg", "jpg/0000002 (1).jpg", "jpg/0000002 (2).jpg"}), fx.files());
    EXPECT_TRUE(fx.matches_disk("jpg/0000002.jpg", 0, 100));
    EXPECT_TRUE(fx.matches_disk("jpg/0000002 (1).jpg", 4096, 200));
}

// The copy is kept: zeros where the disk could not be read are the best there is.
TEST(FileWriter, BadSectorsGiveZerosAndAReportedError)
{
    Fixture fx("bad", 1 << 20);
    fx.data.bad = {20, 200}; // the first in the first chunk, the second in the second
    scan_params.disk = fx.cached();
    fx.found("0000016.bin", 8192, 100000, 0);
    testsupport::LogCapture log;
    EXPECT_EQ(CARVED_WRITE_READ_ERRORS, write_carved_file(&scan_params, "bin", &fx.file));
    EXPECT_NE(std::string::npos, log.text().find("read error at offset 10240"));
    std::vector<uint8_t> got = testsupport::read_file(fx.root + "/bin/0000016.bin");
    ASSERT_EQ(100000u, got.size());
    for (uint64_t i = 0; i < got.size(); i++) {
        uint64_t x = 8192 + i;
        // Only the bad sectors are zeros; the sectors after them in each chunk are there.
        ASSERT_EQ(fx.data.bad.count(x / 512) != 0 ? 0 : pattern(x), got[i]) << "offset " << x;
    }
}

// In a child process: writes into a file size limit of 1 MiB.
void write_past_a_size_limit()
{
    Fixture fx("full", 64 << 20);
    fx.found("0000001.bin", 0, 32 << 20, 0);
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{1 << 20, 1 << 20};
    setrlimit(RLIMIT_FSIZE, &lim);
    int r = write_carved_file(&scan_params, "bin", &fx.file);
    // Stopped at the limit, not after reading all 32 MiB; the part written is gone.
    if (r != CARVED_WRITE_FAILED || fx.data.reads > 17 || !fx.files().empty())
        exit(1);
    // 100 bytes past the limit: only the last bytes, left in the stream's buffer, are
    // refused, when the copy is flushed.
    fx.found("0000002.bin", 0, (1 << 20) + 100, 0);
    r = write_carved_file(&scan_params, "bin", &fx.file);
    exit(r == CARVED_WRITE_FAILED && fx.files().empty() ? 0 : 2);
}

// A copy the destination refuses part way ends there, says so, and leaves no file.
TEST(FileWriter, AFailedWriteEndsTheCopyAndIsReported)
{
    EXPECT_EXIT(write_past_a_size_limit(), ::testing::ExitedWithCode(0), "");
}

// More than 4 GiB, with no expected size: written whole in chunks of at most 64 KiB.
TEST(FileWriter, AFileLargerThanMemoryIsCopiedInBoundedChunks)
{
    const uint64_t length = (4ull << 30) + 4097;
    const uint64_t start = 12345 * 512;
    Fixture fx("large", length + start + 4096);
    fx.found("0012345.bin", start, length, 0);
    ASSERT_EQ(0, write_carved_file(&scan_params, "bin", &fx.file));
    EXPECT_EQ(65536u, fx.data.max_count);
    std::string path = fx.root + "/bin/0012345.bin";
    EXPECT_EQ(length, fs::file_size(path));
    EXPECT_TRUE(fx.matches_disk("bin/0012345.bin", start, length));
    fs::remove(path);
}

// A stop read between chunks ends the copy and takes the partial file away; a copy
// that was never stopped is complete.
TEST(FileWriter, AStopBetweenChunksRemovesThePartialFile)
{
    const uint64_t length = 1 << 20;
    Fixture fx("stop", length + 4096);
    fx.found("0000000.bin", 0, length, 0);
    static std::atomic<int32_t> keep_going;
    static PatternDisk *watched;
    watched = &fx.data;
    // The flag drops after the third chunk has been read.
    fx.disk.pread = [](disk_dev_t *disk, void *buffer, uint32_t count, uint64_t offset) {
        int32_t got = pattern_pread(disk, buffer, count, offset);
        if (watched->reads == 3)
            keep_going.store(0);
        return got;
    };
    keep_going.store(1);
    EXPECT_EQ(CARVED_WRITE_STOPPED, write_carved_file(&scan_params, "bin", &fx.file, &keep_going));
    EXPECT_EQ(3u, fx.data.reads);
    EXPECT_TRUE(fx.files().empty());

    keep_going.store(1);
    fx.data.reads = 1000;
    EXPECT_EQ(0, write_carved_file(&scan_params, "bin", &fx.file, &keep_going));
    EXPECT_TRUE(fx.matches_disk("bin/0000000.bin", 0, length));
}

// What a final check saw of the record it was given, and the end it gives.
struct CheckSeen {
    bool called = false;
    uint64_t size = 0, expected = 0, offset_ok = 0, offset_error = 0, time = 0;
    uint32_t flags = 0;
    std::string name;
    bool real_name_taken = true;    // a file had the real name while the check ran
    const format_desc_t *descriptor = nullptr;
    bool bytes_match = false;       // the handle reads the written bytes from the start
    int64_t read_at_end = -1;       // bytes a read of 100 at written - 10 got
    int64_t read_far = -1;          // bytes a read at 1 TiB got
};
CheckSeen g_seen;
uint64_t g_final_end;  // the end the final check gives
const std::atomic<int32_t> *g_stop_in_check; // cleared by the check, when set
std::string g_real_path; // the exported file's path once finished

// Bytes read at off through a final check's stream, or -1 when the seek fails.
int64_t read_at(FILE *f, uint64_t off, void *buf, size_t n)
{
    if (fseeko(f, static_cast<off_t>(off), SEEK_SET) != 0)
        return -1;
    return static_cast<int64_t>(fread(buf, 1, n, f));
}

void recording_final_check(carved_file_t *file)
{
    g_seen.called = true;
    g_seen.size = file->size;
    g_seen.expected = file->expected_size;
    g_seen.offset_ok = file->offset_ok;
    g_seen.offset_error = file->offset_error;
    g_seen.time = file->time;
    g_seen.flags = file->flags;
    g_seen.name = file->name;
    g_seen.real_name_taken = fs::exists(g_real_path);
    g_seen.descriptor = file->stat != nullptr ? file->stat->descriptor : nullptr;
    std::vector<uint8_t> head(512), want(512);
    fill_pattern(want.data(), 8192, 512);
    g_seen.bytes_match = read_at(file->handle, 0, head.data(), 512) == 512 && head == want;
    uint8_t buf[100];
    g_seen.read_at_end = read_at(file->handle, file->size - 10, buf, sizeof(buf));
    g_seen.read_far = read_at(file->handle, 1ull << 40, buf, sizeof(buf));
    if (g_stop_in_check != nullptr)
        const_cast<std::atomic<int32_t> *>(g_stop_in_check)->store(0);
    file->size = g_final_end;
}

// The export finishes a found file with its format's final check on the written copy:
// an end within the written bytes cuts the file there; a rejection, an end past them
// or a result below the minimum size keeps what was carved, logged. An expected size
// past the carved size (an end the pass never reached) is copied only for a check to
// confirm. The check sees the found copy's fields with the output as its handle and the
// written length as its size, and reads nothing past the written bytes; the file takes
// its real name only after the check.
TEST(FileWriter, TheFinalCheckEndsTheExportedFile)
{
    struct Case {
        const char *what;
        uint64_t size, expected; // of the found copy
        uint64_t final_end, min_size;
        uint64_t length; // of the exported file
        const char *logged; // nullptr: nothing
    } cases[] = {
        {"cut", 20480, 20000, 5000, 0, 5000, nullptr},
        {"to the last byte", 20480, 20000, 20000, 0, 20000, nullptr},
        {"rejected", 20480, 20000, 0, 0, 20000, "its format's final check rejects it; kept as carved (20000 bytes)"},
        {"end past the written bytes", 20480, 20000, 30000, 0, 20000, "its format puts its end past the carved bytes"},
        {"below the minimum size", 20480, 20000, 5000, 6000, 20000, "it is smaller than its format's minimum size"},
        // Cut short by a header: the announced end is confirmed, or what was carved stays.
        {"an unreached end confirmed", 8192, 20000, 20000, 0, 20000, nullptr},
        {"an unreached end rejected", 8192, 20000, 0, 0, 8192, "rejects it; kept as carved (8192 bytes)"},
    };
    format_desc_t desc{"bin", "", 0, 0, 1, 1, nullptr};
    int i = 0;
    for (const Case &c : cases) {
        Fixture fx("finish" + std::to_string(i++), 1 << 20);
        fx.file.descriptor = &desc;
        fx.found("0000016.bin", 8192, c.size, c.expected);
        fx.file.min_size = c.min_size;
        fx.file.offset_ok = 111;
        fx.file.offset_error = 222;
        fx.file.time = 333;
        fx.file.flags = 4;
        fx.file.final_check = recording_final_check;
        g_final_end = c.final_end;
        g_seen = CheckSeen();
        const std::string path = fx.root + "/bin/0000016.bin";
        g_real_path = path;
        testsupport::LogCapture log;
        EXPECT_EQ(0, write_carved_file(&scan_params, "bin", &fx.file)) << c.what;
        EXPECT_TRUE(fx.matches_disk("bin/0000016.bin", 8192, c.length)) << c.what;
        if (c.logged == nullptr) {
            EXPECT_EQ("", log.text()) << c.what;
        } else {
            EXPECT_EQ(path + ": ", log.text().substr(0, path.size() + 2)) << c.what;
            EXPECT_NE(std::string::npos, log.text().find(c.logged)) << c.what << ": " << log.text();
        }
        ASSERT_TRUE(g_seen.called) << c.what;
        EXPECT_EQ(20000u, g_seen.size);
        EXPECT_EQ(20000u, g_seen.expected);
        EXPECT_EQ(111u, g_seen.offset_ok);
        EXPECT_EQ(222u, g_seen.offset_error);
        EXPECT_EQ(333u, g_seen.time);
        EXPECT_EQ(4u, g_seen.flags);
        // The check reads the copy under its temporary name: the real name comes after.
        EXPECT_EQ(fx.root + "/bin/" + unfinished_name("0000016.bin"), g_seen.name);
        EXPECT_FALSE(g_seen.real_name_taken);
        EXPECT_EQ(&desc, g_seen.descriptor);
        EXPECT_TRUE(g_seen.bytes_match);
        EXPECT_EQ(10, g_seen.read_at_end);
        EXPECT_EQ(0, g_seen.read_far);
        // The found copy is as it was: the lists keep showing the carved size.
        EXPECT_EQ(c.size, fx.file.size);
        EXPECT_EQ(20000u, fx.file.expected_size);
    }
}

// A stop that comes after the last chunk was read, or while the file is being
// finished, leaves a complete file, finished; the export counts it as written.
TEST(FileWriter, AStopAfterTheCopyLeavesAFinishedFile)
{
    format_desc_t desc{"bin", "", 0, 0, 1, 1, nullptr};
    static std::atomic<int32_t> keep_going;
    static PatternDisk *watched;
    for (bool in_check : {false, true}) {
        Fixture fx(in_check ? "stop_check" : "stop_last", 1 << 20);
        fx.file.descriptor = &desc;
        fx.file.final_check = recording_final_check;
        fx.found("0000016.bin", 8192, 100000, 0); // two chunks
        g_final_end = 70000;
        watched = &fx.data;
        g_stop_in_check = in_check ? &keep_going : nullptr;
        if (!in_check)
            fx.disk.pread = [](disk_dev_t *disk, void *buffer, uint32_t count, uint64_t offset) {
                const int32_t got = pattern_pread(disk, buffer, count, offset);
                if (watched->reads == 2)
                    keep_going.store(0);
                return got;
            };
        keep_going.store(1);
        EXPECT_EQ(0, write_carved_file(&scan_params, "bin", &fx.file, &keep_going));
        EXPECT_EQ(0, keep_going.load());
        EXPECT_TRUE(fx.matches_disk("bin/0000016.bin", 8192, 70000));
    }
    g_stop_in_check = nullptr;
}

// Names from the content: the format's rename step runs on the finished file, the
// final path comes back; a file that already has that name is left alone and the
// new one takes a numbered name. A rename that fails is a failed export, the file
// left where it was written.
const char *g_rename_text;
void rename_from_text(const char *path)
{
    if (strcmp(g_rename_text, "lose it") == 0)
        unlink(path);
    rename_file_with_text(path, g_rename_text, static_cast<uint32_t>(strlen(g_rename_text)), 0, nullptr, 1, 64);
}

TEST(FileWriter, TheRenameStepNamesTheFileFromItsContent)
{
    Fixture fx("rename", 1 << 20);
    fx.found("0000016.bin", 8192, 5000, 0);
    fx.file.rename = rename_from_text;
    g_rename_text = "Holiday Photo";
    std::string path;
    ASSERT_EQ(0, write_carved_file(&scan_params, "bin", &fx.file, nullptr, &path));
    EXPECT_EQ(fx.root + "/bin/0000016_Holiday_Photo.bin", path);
    ASSERT_EQ(0, write_carved_file(&scan_params, "bin", &fx.file, nullptr, &path));
    EXPECT_EQ(fx.root + "/bin/0000016_Holiday_Photo (1).bin", path);
    EXPECT_EQ((std::set<std::string>{"bin/0000016_Holiday_Photo.bin", "bin/0000016_Holiday_Photo (1).bin"}),
              fx.files());
    EXPECT_TRUE(fx.matches_disk("bin/0000016_Holiday_Photo.bin", 8192, 5000));
    EXPECT_TRUE(fx.matches_disk("bin/0000016_Holiday_Photo (1).bin", 8192, 5000));

    g_rename_text = "lose it";
    testsupport::LogCapture log;
    EXPECT_EQ(-1, write_carved_file(&scan_params, "bin", &fx.file, nullptr, &path));
    EXPECT_NE(std::string::npos, log.text().find("Cannot rename " + fx.root + "/bin/0000016.bin")) << log.text();
}

void keeping_final_check(carved_file_t *) {}

// A found file whose carve stepped over clusters (a live file's) is written from the
// runs it took: [8192, 12288) [20480, 28672) [40960, 45056), then on from 45056 where
// an end past the carved bytes is confirmed by the final check, as far as the
// partition. A bad sector in a run is zeros, and its place on the disk is logged; the
// preview's read and load_file_data read the same bytes.
TEST(FileWriter, AFoundFileIsWrittenFromItsRuns)
{
    const std::vector<std::pair<uint64_t, uint64_t>> runs = {{8192, 12287}, {20480, 28671}, {40960, 45055}};
    // Where the file's byte i lies: in its runs, then on after the last.
    auto place = [&](uint64_t i) {
        size_t r = 0;
        for (; r + 1 < runs.size() && i > runs[r].second - runs[r].first; r++)
            i -= runs[r].second - runs[r].first + 1;
        return runs[r].first + i;
    };
    struct Case {
        const char *what;
        uint64_t expected;
        bool checked;       // a final check confirms the end
        uint64_t part_size; // 0: the disk
        uint64_t bad_sector; // 0: none
        uint64_t length;
    } cases[] = {
        {"its carved bytes", 0, false, 0, 0, 16384},
        {"cut at its expected size", 15000, false, 0, 0, 15000},
        {"a bad sector in its second run", 15000, false, 0, 41, 15000},
        {"an end past the runs, unconfirmed", 20000, false, 0, 0, 16384},
        {"an end past the runs, confirmed", 20000, true, 0, 0, 20000},
        {"as far as the partition", 20000, true, 46000, 0, 12288 + 46000 - 40960},
    };
    format_desc_t desc{"bin", "", 0, 0, 1, 1, nullptr};
    int i = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Fixture fx("runs" + std::to_string(i++), 1 << 20);
        if (c.part_size != 0)
            fx.part.part_size = c.part_size;
        if (c.bad_sector != 0)
            fx.data.bad = {c.bad_sector};
        scan_params.disk = fx.cached();
        carved_file_t *carved = carvetest::new_record(4096);
        snprintf(carved->name, sizeof(carved->name), "%s", "0000016.bin");
        carved->location.start = 8192;
        carved->size = 16384;
        carved->expected_size = c.expected;
        carved->descriptor = &desc;
        carved->final_check = c.checked ? keeping_final_check : nullptr;
        for (const auto &[first, last] : runs) {
            auto *b = static_cast<file_block_t *>(calloc(1, sizeof(file_block_t)));
            *b = file_block_t{{nullptr, nullptr}, first, last, 1};
            list_append(&b->link, &carved->location.link);
        }
        const carved_file_t *found = found_file_append(carved);
        file_blocks_free(carved);
        free(carved);
        ASSERT_EQ(2u, found->later_runs);

        testsupport::LogCapture log;
        EXPECT_EQ(c.bad_sector != 0 ? CARVED_WRITE_READ_ERRORS : CARVED_WRITE_OK,
                  write_carved_file(&scan_params, "bin", found));
        std::vector<uint8_t> want(c.length);
        for (uint64_t b = 0; b < c.length; b++)
            want[b] = place(b) / 512 == c.bad_sector ? 0 : pattern(place(b));
        EXPECT_EQ(want, testsupport::read_file(fx.root + "/bin/0000016.bin"));
        if (c.bad_sector != 0) {
            EXPECT_NE(std::string::npos, log.text().find("read error at offset " + std::to_string(c.bad_sector * 512)))
                << log.text();
        }
        uint64_t length = 0;
        uint8_t *data = load_file_data(found, scan_params.disk, &length);
        // As the preview reads it: the expected size, else the size, on the disk.
        ASSERT_EQ(c.expected != 0 ? c.expected : 16384u, length);
        for (uint64_t b = 0; b < length; b++)
            if (data[b] != (place(b) / 512 == c.bad_sector ? 0 : pattern(place(b)))) {
                ADD_FAILURE() << "loaded byte " << b;
                break;
            }
        free(data);
        found_list_free();
    }
}

TEST(FileWriter, LoadFileData)
{
    Fixture fx("load", 64 << 20);
    fx.data.bad = {30};
    struct {
        uint64_t start, size, expected;
        uint64_t length;
    } cases[] = {
        {0, 8192, 5000, 5000}, {0, 8192, 0, 8192},      {0, 0, 0, 0},
        {0, 8192, 52428801, 0}, {0, 52428800, 0, 52428800},
    };
    for (auto &c : cases) {
        fx.found("x", c.start, c.size, c.expected);
        uint64_t length = 1;
        uint8_t *data = load_file_data(&fx.file, fx.cached(), &length);
        EXPECT_EQ(c.length, length) << c.size << " " << c.expected;
        EXPECT_EQ(c.length == 0, data == nullptr);
        for (uint64_t i = 0; i < length; i++) {
            // Sector 30 is bad: only its bytes are zeros.
            uint8_t want = i / 512 == 30 ? 0 : pattern(i);
            if (data[i] != want) {
                ADD_FAILURE() << "byte " << i;
                break;
            }
        }
        free(data);
    }
}

} // namespace

TEST(FileWriter, WriteCarvedFilesCopiesAListToTheNamedPaths)
{
    Fixture f("list", 8ull << 20);
    f.data.bad.insert(6000); // inside the third file
    struct {
        const char *name;
        uint64_t start, size, expected;
    } files[] = {
        {"a/0000001.jpg", 512, 4096, 1000},
        {"a/empty.bin", 8192, 0, 0}, // nothing to write: logged, skipped
        {"b/0000002.bin", 1 << 20, 3u << 20, 0},
        {"a/0000001.jpg", 4096, 512, 0}, // the same name: a numbered file beside it
    };
    list_head_t list;
    list_init(&list);
    for (auto &c : files) {
        carved_file_t *r = carvetest::new_record(512);
        snprintf(r->name, sizeof(r->name), "%s/%s", f.top.c_str(), c.name);
        r->location.start = c.start;
        r->size = c.size;
        r->expected_size = c.expected;
        list_append(&r->link, &list);
    }
    testsupport::LogCapture log;
    EXPECT_EQ(-1, write_carved_files(f.cached(), &list));
    EXPECT_NE(std::string::npos, log.text().find("empty.bin: nothing to write\n"));
    // Only the bad sector is zeros.
    auto expect_pattern = [&](const std::string &path, uint64_t start, uint64_t size) {
        std::vector<uint8_t> b = testsupport::read_file(path);
        ASSERT_EQ(size, b.size()) << path;
        for (uint64_t i = 0; i < size; i++) {
            const bool unread = (start + i) / 512 == 6000;
            if (b[i] != (unread ? 0 : pattern(start + i))) {
                ADD_FAILURE() << path << " differs at " << i;
                return;
            }
        }
    };
    expect_pattern(f.top + "/a/0000001.jpg", 512, 1000);
    expect_pattern(f.top + "/a/0000001 (1).jpg", 4096, 512);
    expect_pattern(f.top + "/b/0000002.bin", 1 << 20, 3u << 20);
    EXPECT_FALSE(fs::exists(f.top + "/a/empty.bin"));
    // No read is sized by the data.
    EXPECT_LE(f.data.max_count, 65536u);
    list_for_each_safe(pos, next, &list) free(list_entry(pos, carved_file_t, link));
}
