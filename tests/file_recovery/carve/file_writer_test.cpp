#include "carve_test_util.h"

#include "file_recovery/carve/file_writer.h"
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
// that meets a bad sector returns what came before it and leaves junk after it.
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
        scan_params.disk = nullptr;
        scan_params.partition = nullptr;
        scan_params.output_folder = nullptr;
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
        {4096, 8192, 1ull << 40, 65536, 1 << 20, 0, 65536}, // announced size past the format's maximum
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

TEST(FileWriter, BadSectorsGiveZerosAndAReportedError)
{
    Fixture fx("bad", 1 << 20);
    fx.data.bad = {20, 200}; // the first in the first chunk, the second in the second
    fx.found("0000016.bin", 8192, 100000, 0);
    testsupport::LogCapture log;
    EXPECT_EQ(-1, write_carved_file(&scan_params, "bin", &fx.file));
    EXPECT_NE(std::string::npos, log.text().find("read error at offset 10240"));
    std::vector<uint8_t> got = testsupport::read_file(fx.root + "/bin/0000016.bin");
    ASSERT_EQ(100000u, got.size());
    for (uint64_t i = 0; i < got.size(); i++) {
        uint64_t x = 8192 + i;
        // A short read ends at the bad sector: the rest of that chunk is zeros.
        bool lost = (x >= 10240 && x < 8192 + 65536) || x >= 102400;
        ASSERT_EQ(lost ? 0 : pattern(x), got[i]) << "offset " << x;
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
    // Stopped at the limit, not after reading all 32 MiB.
    exit(r == -1 && fx.data.reads <= 17 ? 0 : 1);
}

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
    EXPECT_EQ(-1, write_carved_file(&scan_params, "bin", &fx.file, &keep_going));
    EXPECT_EQ(3u, fx.data.reads);
    EXPECT_TRUE(fx.files().empty());

    keep_going.store(1);
    fx.data.reads = 1000;
    EXPECT_EQ(0, write_carved_file(&scan_params, "bin", &fx.file, &keep_going));
    EXPECT_TRUE(fx.matches_disk("bin/0000000.bin", 0, length));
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
        uint8_t *data = load_file_data(&fx.file, &fx.disk, &length);
        EXPECT_EQ(c.length, length) << c.size << " " << c.expected;
        EXPECT_EQ(c.length == 0, data == nullptr);
        for (uint64_t i = 0; i < length; i++) {
            // Sector 30 is bad: from there on the single read returned nothing.
            uint8_t want = i < 30 * 512 ? pattern(i) : 0;
            if (data[i] != want) {
                ADD_FAILURE() << "byte " << i;
                break;
            }
        }
        free(data);
    }
}

} // namespace
