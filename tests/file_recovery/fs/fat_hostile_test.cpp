// A real FAT16 volume (the fat16 fixture) patched by hand into the damaged and hostile
// shapes a recovery meets: names that try to leave the output folder, folders that
// point at an ancestor or at a folder already read, chains that loop or leave the
// volume, absurd sizes and unreadable clusters.
#include "listing_support.h"

#include "support/fixtures.h"
#include "support/mem_disk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>

namespace {

struct fat16_image_t {
    std::vector<uint8_t> bytes;
    uint32_t cluster_size = 0, fat_start = 0, fat_bytes = 0, count = 0;
    uint32_t width = 2; // bytes of a FAT entry: 2, or 4 in the fat32 image
    uint64_t data_start = 0;

    explicit fat16_image_t(const char *image = "fat16") : bytes(listing::read_image(image))
    {
        const uint8_t *b = bytes.data();
        uint32_t bps = b[11] | (b[12] << 8);
        uint32_t spc = b[13];
        uint32_t reserved = b[14] | (b[15] << 8);
        uint32_t root = b[17] | (b[18] << 8);
        uint32_t fat_sectors = b[22] | (b[23] << 8);
        if (fat_sectors == 0) {
            fat_sectors = le32(b + 36);
            width = 4;
        }
        uint32_t total = b[19] | (b[20] << 8);
        if (total == 0)
            total = le32(b + 32);
        cluster_size = bps * spc;
        fat_start = reserved * bps;
        fat_bytes = fat_sectors * bps;
        uint32_t data = reserved + b[16] * fat_sectors + root * 32 / bps;
        data_start = uint64_t(data) * bps;
        count = (total - data) / spc;
    }
    static uint32_t le32(const uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
    size_t entry(const char *name11) const
    {
        for (size_t at = 0; at + 32 <= bytes.size(); at += 32)
            if (memcmp(bytes.data() + at, name11, 11) == 0)
                return at;
        ADD_FAILURE() << "no entry " << name11;
        return 0;
    }
    uint32_t first_cluster(size_t e) const
    {
        return bytes[e + 26] | (bytes[e + 27] << 8) | (width == 4 ? (bytes[e + 20] << 16) | (bytes[e + 21] << 24) : 0);
    }
    void set_first_cluster(size_t e, uint32_t c)
    {
        bytes[e + 26] = uint8_t(c);
        bytes[e + 27] = uint8_t(c >> 8);
    }
    // The entry of cluster c in FAT copy `copy`, or in both.
    void set_fat(uint32_t c, uint32_t v, int copy = -1)
    {
        for (uint32_t k = 0; k < 2; k++)
            if (copy < 0 || uint32_t(copy) == k)
                for (uint32_t i = 0; i < width; i++)
                    bytes[fat_start + k * fat_bytes + width * c + i] = uint8_t(v >> (8 * i));
    }
    uint8_t *cluster(uint32_t c) { return bytes.data() + data_start + uint64_t(c - 2) * cluster_size; }
    // Rewrites the long-name parts before short entry e (the name must fit them).
    void set_long_name(size_t e, const std::u16string &name)
    {
        static const int slots[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
        std::u16string units = name + u'\0';
        for (int part = 1; bytes[e - 32 * part + 11] == 0x0F; part++) {
            uint8_t *p = bytes.data() + e - 32 * part;
            for (int k = 0; k < 13; k++) {
                size_t i = size_t(part - 1) * 13 + k;
                char16_t u = i < units.size() ? units[i] : u'\xFFFF';
                p[slots[k]] = uint8_t(u);
                p[slots[k] + 1] = uint8_t(u >> 8);
            }
        }
    }
    std::unique_ptr<listing::walked_t> walk(int mode, disk_dev_t *disk = nullptr) const
    {
        return listing::walk_disk(disk != nullptr ? disk : testsupport::mem_disk_new(bytes), width == 4 ? 11 : 10,
                                  mode);
    }
};

std::vector<uint8_t> original(const char *rel)
{
    return testsupport::read_file(testsupport::fixture_path("src/tree/") + rel);
}

TEST(FatHostile, NamesFromTheDiskNeverLeaveTheOutputFolder)
{
    fat16_image_t img;
    img.set_long_name(img.entry("AVERYL~1TXT"), u"../../x");
    img.set_long_name(img.entry("______  TXT"), u"a/b\\c.txt");
    auto w = img.walk(3);
    ASSERT_EQ(0, w->open_result);
    ASSERT_NE(nullptr, w->find("/Documents/.._.._x"));
    ASSERT_NE(nullptr, w->find("/Documents/a_b_c.txt"));

    std::string scratch = testsupport::scratch_dir("fat_hostile_names");
    std::string root = scratch + "/out";
    listing::copy_all(*w, root);
    for (auto &p : std::filesystem::recursive_directory_iterator(scratch))
        EXPECT_EQ(0u, p.path().string().rfind(root, 0)) << p.path();
    EXPECT_EQ(original("Documents/A very long file name with spaces.txt"),
              testsupport::read_file(root + "/Documents/.._.._x"));
    EXPECT_EQ(original("Documents/长文件名文档.txt"), testsupport::read_file(root + "/Documents/a_b_c.txt"));
    // A second export into the same folder writes new files beside the first ones.
    auto files_in = [](const std::string &dir) {
        return std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator());
    };
    auto before = files_in(root + "/Documents");
    auto again = listing::copy_all(*w, root);
    EXPECT_EQ(DIR_COPY_OK, again["/Documents/.._.._x"]);
    EXPECT_EQ(2 * before, files_in(root + "/Documents"));
    EXPECT_EQ(original("Documents/A very long file name with spaces.txt"),
              testsupport::read_file(root + "/Documents/.._.._x"));
}

TEST(FatHostile, FoldersPointingBackOrAtReadFoldersAreWalkedOnce)
{
    fat16_image_t img;
    uint32_t pictures = img.first_cluster(img.entry("PICTURES   "));
    uint32_t documents = img.first_cluster(img.entry("DOCUME~1   "));
    // Pictures/Sub/deep.bin becomes a folder that points back at Pictures.
    size_t deep = img.entry("DEEP    BIN");
    img.bytes[deep + 11] = 0x10;
    img.set_first_cluster(deep, pictures);
    // The deleted OldFolder points at Documents, as if its cluster had been reused.
    img.set_first_cluster(img.entry("\xe5LDFOL~1   "), documents);
    // Documents' own chain loops on itself.
    img.set_fat(documents, documents);

    auto w = img.walk(3);
    ASSERT_EQ(0, w->open_result);
    std::set<std::string> paths;
    for (auto &e : w->entries())
        EXPECT_TRUE(paths.insert(e.path).second) << "listed twice: " << e.path;
    std::set<std::string> expected = {"/readme.txt",
                                      "/Documents/report.txt",
                                      "/Documents/长文件名文档.txt",
                                      "/Documents/A very long file name with spaces.txt",
                                      "/Documents/deleted_note.txt",
                                      "/Pictures/photo.jpg",
                                      "/Pictures/_one.jpg"};
    EXPECT_EQ(expected, paths);
}

// report.txt: 10000 bytes in five contiguous clusters c0 .. c0+4.
struct chain_case_t {
    const char *what;
    // Patches the image; returns the cluster index (0-4) whose bytes come from the last
    // cluster of the volume, or -1 when the copy must equal the original.
    int (*patch)(fat16_image_t &img, uint32_t c0);
};

const chain_case_t chain_cases[] = {
    {"a loop back to the first cluster",
     [](fat16_image_t &img, uint32_t c0) {
         img.set_fat(c0 + 2, c0);
         return -1;
     }},
    {"a value one past the last cluster",
     [](fat16_image_t &img, uint32_t c0) {
         img.set_fat(c0 + 1, img.count + 2);
         return -1;
     }},
    {"a bad-cluster mark",
     [](fat16_image_t &img, uint32_t c0) {
         img.set_fat(c0 + 1, 0xFFF7);
         return -1;
     }},
    {"the last cluster of the volume, which is followed",
     [](fat16_image_t &img, uint32_t c0) {
         img.set_fat(c0, img.count + 1);
         img.set_fat(img.count + 1, c0 + 2);
         return 1;
     }},
};

TEST(FatHostile, ChainsThatLoopOrLeaveTheVolume)
{
    auto report = original("Documents/report.txt");
    for (const auto &c : chain_cases) {
        SCOPED_TRACE(c.what);
        fat16_image_t img;
        uint32_t c0 = img.first_cluster(img.entry("REPORT  TXT"));
        memset(img.cluster(img.count + 1), 0x5A, img.cluster_size);
        int from_last = c.patch(img, c0);
        auto expected = report;
        if (from_last >= 0)
            memset(expected.data() + size_t(from_last) * img.cluster_size, 0x5A, img.cluster_size);
        auto w = img.walk(3);
        const file_entry_t *e = w->find("/Documents/report.txt");
        ASSERT_NE(nullptr, e);
        std::vector<uint8_t> memory(e->size);
        EXPECT_EQ(DIR_COPY_OK, w->ctx.copy_to_memory(w->disk, &w->partition, &w->ctx, e, memory.data()));
        EXPECT_EQ(expected, memory);
    }
}

TEST(FatHostile, AnAbsurdSizeEndsAtTheVolumeEndAndReportsDamage)
{
    fat16_image_t img;
    size_t report = img.entry("REPORT  TXT");
    uint32_t c0 = img.first_cluster(report);
    memset(img.bytes.data() + report + 28, 0xFF, 4);
    auto w = img.walk(3);
    const file_entry_t *e = w->find("/Documents/report.txt");
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(0xFFFFFFFFu, e->size);
    std::string root = testsupport::scratch_dir("fat_absurd_size");
    auto results = listing::copy_all(*w, root);
    EXPECT_EQ(DIR_COPY_DAMAGED, results["/Documents/report.txt"]);
    auto out = listing::read_bytes(root + "/Documents/report.txt");
    EXPECT_EQ(uint64_t(img.count + 2 - c0) * img.cluster_size, out.size());
    auto head = original("Documents/report.txt");
    EXPECT_TRUE(std::equal(head.begin(), head.end(), out.begin()));
}

// A disk whose reads fail from one byte on, leaving junk where they fail.
uint64_t bad_from = 0, bad_to = 0;
int32_t (*healthy_pread)(disk_dev_t *, void *, uint32_t, uint64_t) = nullptr;

int32_t failing_pread(disk_dev_t *disk, void *buffer, uint32_t count, uint64_t offset)
{
    int32_t got = healthy_pread(disk, buffer, count, offset);
    if (offset + count <= bad_from || offset >= bad_to)
        return got;
    uint64_t good = bad_from > offset ? bad_from - offset : 0;
    memset(static_cast<uint8_t *>(buffer) + good, 0xEE, count - good);
    return good == 0 ? -1 : int32_t(good);
}

TEST(FatHostile, AnUnreadableClusterIsZerosAndTheCopyReportsDamage)
{
    fat16_image_t img;
    uint32_t c0 = img.first_cluster(img.entry("REPORT  TXT"));
    disk_dev_t *disk = testsupport::mem_disk_new(img.bytes);
    healthy_pread = disk->pread;
    disk->pread = failing_pread;
    bad_from = img.data_start + uint64_t(c0 + 1 - 2) * img.cluster_size;
    bad_to = bad_from + img.cluster_size;
    auto w = listing::walk_disk(disk, 10, 3);
    const file_entry_t *e = w->find("/Documents/report.txt");
    ASSERT_NE(nullptr, e);
    auto expected = original("Documents/report.txt");
    memset(expected.data() + img.cluster_size, 0, img.cluster_size);

    std::vector<uint8_t> memory(e->size);
    EXPECT_EQ(DIR_COPY_DAMAGED, w->ctx.copy_to_memory(w->disk, &w->partition, &w->ctx, e, memory.data()));
    EXPECT_EQ(expected, memory);
    std::string root = testsupport::scratch_dir("fat_unreadable");
    auto results = listing::copy_all(*w, root);
    EXPECT_EQ(DIR_COPY_DAMAGED, results["/Documents/report.txt"]);
    EXPECT_EQ(DIR_COPY_OK, results["/readme.txt"]);
    EXPECT_EQ(expected, testsupport::read_file(root + "/Documents/report.txt"));
    bad_from = bad_to = 0;
}

// A sector of the first FAT that fails: the chain is read from the second copy when the
// copies are mirrored (FAT16; FAT32 unless its flags keep one FAT only). report.txt's
// chain goes through the volume's last cluster, so following the second copy shows.
// Where no copy reads, the copy counts as damaged.
TEST(FatHostile, AFirstFatSectorThatFailsIsReadFromTheSecondCopy)
{
    struct {
        const char *image;
        bool one_fat_only; // FAT32 flags: mirroring off, FAT 0 active
        bool followed;     // the chain read from the second copy
    } cases[] = {{"fat16", false, true}, {"fat32", false, true}, {"fat32", true, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.image) + (c.one_fat_only ? ", one FAT only" : ""));
        fat16_image_t img(c.image);
        uint32_t c0 = img.first_cluster(img.entry("REPORT  TXT"));
        memset(img.cluster(img.count + 1), 0x5A, img.cluster_size);
        img.set_fat(c0, img.count + 1);
        img.set_fat(img.count + 1, c0 + 2);
        if (c.one_fat_only)
            img.bytes[40] |= 0x80;
        disk_dev_t *disk = testsupport::mem_disk_new(img.bytes);
        healthy_pread = disk->pread;
        disk->pread = failing_pread;
        bad_from = (img.fat_start + img.width * c0) / 512 * 512;
        bad_to = bad_from + 512;
        auto w = img.walk(3, disk);
        const file_entry_t *e = w->find("/Documents/report.txt");
        ASSERT_NE(nullptr, e);
        std::vector<uint8_t> memory(e->size);
        // Not followed, the copy goes on by a guess (the failed read ends the chain at
        // the first cluster, so over the free clusters after it: here the original
        // ones), and says so.
        EXPECT_EQ(c.followed ? DIR_COPY_OK : DIR_COPY_DAMAGED,
                  w->ctx.copy_to_memory(w->disk, &w->partition, &w->ctx, e, memory.data()));
        auto expected = original("Documents/report.txt");
        if (c.followed)
            memset(expected.data() + img.cluster_size, 0x5A, img.cluster_size);
        EXPECT_TRUE(expected == memory);
        bad_from = bad_to = 0;
    }
}

// A folder whose "." and ".." do not read: the rest of its first cluster is listed when
// the cluster is still the folder's (a live folder, or a deleted one whose cluster is
// free), not when the table gives the cluster to another file since.
TEST(FatHostile, AFolderWhoseFirstSectorFailsListsTheRestOfItsCluster)
{
    struct {
        const char *what;
        const char *folder11, *file11; // the file's entry moves to the second sector
        bool taken;                   // the table gives the folder's cluster to a file
        const char *expected;         // the file's path, or null: the folder yields nothing
    } cases[] = {
        {"a live folder", "DOCUME~1   ", "REPORT  TXT", false, "/Documents/report.txt"},
        {"a deleted folder, its cluster free", "\xe5LDFOL~1   ", "\xe5LD     TXT", false, "/OldFolder/_ld.txt"},
        {"a deleted folder, its cluster taken", "\xe5LDFOL~1   ", "\xe5LD     TXT", true, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fat16_image_t img;
        const uint32_t folder = img.first_cluster(img.entry(c.folder11));
        const size_t file = img.entry(c.file11);
        uint8_t *second = img.cluster(folder) + 512;
        memcpy(second, img.bytes.data() + file, 32);
        memset(img.bytes.data() + file, 0, 32);
        if (c.taken)
            img.set_fat(folder, 0xFFFF);
        disk_dev_t *disk = testsupport::mem_disk_new(img.bytes);
        healthy_pread = disk->pread;
        disk->pread = failing_pread;
        bad_from = uint64_t(img.cluster(folder) - img.bytes.data());
        bad_to = bad_from + 512;
        auto w = img.walk(3, disk);
        std::vector<std::string> in_folder;
        const std::string prefix = std::string(c.folder11[0] == '\xe5' ? "/OldFolder/" : "/Documents/");
        for (const auto &e : w->entries())
            if (e.path.rfind(prefix, 0) == 0)
                in_folder.push_back(e.path);
        EXPECT_EQ(c.expected != nullptr ? std::vector<std::string>{c.expected} : std::vector<std::string>{},
                  in_folder);
        bad_from = bad_to = 0;
    }
}

} // namespace
