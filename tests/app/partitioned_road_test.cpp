// The whole road on partitioned disks made by sfdisk and sgdisk: both disks mapped as
// drive letters, their tables detected as the disk page does, the scan run on the
// first partition (FAT32) in modes 1 and 3 and everything it shows exported: every
// deleted (and, in mode 3, live) file lands at "<letter>/<path>" byte for byte; every
// carved file lies in the first partition and is named from its start; the deleted
// picture comes back from the free space. Then each partition of the table, FAT32, NTFS
// and exFAT, is opened as the scan opens one and lists exactly its deleted files, each
// copied out whole. The images are never written.
#include "app_test_util.h"

#include "app/recovery_util.h"
#include "file_recovery/fs/fs_opener.h"
#include "file_recovery/partition/part_list.h"
#include "file_recovery/tables/part_tables.h"

#include "support/fixtures.h"
#include "support/mem_disk.h"
#include "support/partitioned_manifest.h"
#include "support/test_disks.h"

#include <algorithm>
#include <set>

namespace {

using namespace apptest;

struct DiskCase {
    const char *image;
    char letter;
    const part_table_t *table;
};

const DiskCase kDisks[] = {{"part-mbr", 'J', &arch_i386}, {"part-gpt", 'K', &arch_gpt}};

struct RoadCase {
    DiskCase disk;
    uint32_t mode;
};

void PrintTo(const RoadCase &c, std::ostream *os)
{
    *os << c.disk.image << " mode " << c.mode;
}

std::string tree_file(const std::string &path)
{
    return testsupport::fixture_path("src/partitioned/tree/" + path);
}

// A listed path as the tree has it: no leading "/" or "./".
std::string tree_path(std::string name)
{
    while (name.rfind("./", 0) == 0 || name.rfind("/", 0) == 0)
        name.erase(0, name[0] == '.' ? 2 : 1);
    return name;
}

// The name a carved file is exported under: its first sector counted from the scanned
// partition's start, and its extension.
std::string carved_name(const carved_file_t *f, uint64_t partition_offset, uint32_t sector_size)
{
    char name[64];
    snprintf(name, sizeof(name), "%07llu.%s",
             static_cast<unsigned long long>((f->location.start - partition_offset) / sector_size), f->extension);
    return name;
}

// Both disks mapped as their letters.
std::string disk_map()
{
    std::string map;
    for (const DiskCase &d : kDisks)
        map += std::string(map.empty() ? "" : ";") + d.letter + "=" + testsupport::fixture_image_file(d.image);
    return map;
}

class PartitionedRoad : public RoadTest, public ::testing::WithParamInterface<RoadCase> {};

TEST_P(PartitionedRoad, TheFirstPartitionIsScannedAndExported)
{
    const RoadCase c = GetParam();
    const testsupport::partitioned_manifest_t m = testsupport::read_partitioned_manifest(c.disk.image);
    const std::string image = testsupport::fixture_image_file(c.disk.image);
    const std::string digest = testsupport::sha256_file(image);
    const testsupport::manifest_part_t *first = m.part(1);
    ASSERT_NE(nullptr, first);
    const uint64_t first_offset = first->first * m.sector_size;
    const uint64_t first_end = first_offset + first->sectors * m.sector_size;

    const std::string dest = testsupport::scratch_dir(std::string("partitioned_road_") + c.disk.image + "_" +
                                                      std::to_string(c.mode));
    RoadRun run;
    ASSERT_NO_FATAL_FAILURE(run_road(disk_map(), c.disk.letter, c.mode, dest, &run));
    EXPECT_EQ(c.disk.table, run.disk->arch);
    ASSERT_NE(nullptr, scan_params.partition);
    EXPECT_EQ(first_offset, scan_params.partition->part_offset);
    const std::string root = dest + "/Marvik数据恢复的文件";
    const std::string volume(1, c.disk.letter);

    std::vector<testsupport::manifest_file_t> expected = m.files_of(1, true);
    if (c.mode == 3) {
        const auto live = m.files_of(1, false);
        expected.insert(expected.end(), live.begin(), live.end());
    }
    ASSERT_FALSE(expected.empty());
    for (const auto &f : expected) {
        const std::string got = root + "/" + volume + "/" + f.path;
        EXPECT_EQ(f.sha256, testsupport::sha256_file(got)) << got;
    }

    // Carved files: inside the first partition, named by their sector in it; the
    // deleted picture's clusters are free space, so it is found there whole.
    const std::string lost_sha = testsupport::sha256_file(tree_file("photos/lost photo.jpg"));
    const uint64_t lost_size = testsupport::read_file(tree_file("photos/lost photo.jpg")).size();
    bool lost_found = false;
    size_t carved = 0;
    for (const auto &[key, files] : g_selFoundFileMap) {
        for (const carved_file_t *f : files) {
            carved++;
            EXPECT_GE(f->location.start, first_offset);
            EXPECT_LT(f->location.start, first_end);
            const std::string name = carved_name(f, first_offset, m.sector_size);
            const std::vector<uint8_t> got = testsupport::read_file(root + "/" + export_folder(key) + "/" + name);
            EXPECT_FALSE(got.empty()) << name;
            lost_found |= got.size() >= lost_size && testsupport::sha256_bytes(got.data(), lost_size) == lost_sha;
        }
    }
    EXPECT_TRUE(lost_found);

    EXPECT_GT(carved, 0u);
    EXPECT_EQ(carved, run.carved);
    EXPECT_GE(run.listed, expected.size());
    expect_all_exported(run, dest);
    unmap_volumes();
    EXPECT_EQ(digest, testsupport::sha256_file(image));
}

INSTANTIATE_TEST_SUITE_P(SfdiskAndSgdisk, PartitionedRoad,
                         ::testing::Values(RoadCase{kDisks[0], 1}, RoadCase{kDisks[0], 3}, RoadCase{kDisks[1], 1},
                                           RoadCase{kDisks[1], 3}),
                         [](const ::testing::TestParamInfo<RoadCase> &i) {
                             return std::string(i.param.disk.image).substr(5) + "_mode" + std::to_string(i.param.mode);
                         });

// Disks whose first partition (the scan's) holds no volume it lists: an extended
// partition that comes before its logical FAT volume, and an EFI System partition the
// table's check gives no file-system type. The scan takes that partition all the same:
// nothing is listed, and the carving pass searches the whole of it (the pictures in the
// volume inside come back, the deleted one too), and nothing outside it.
struct FirstCase {
    const char *image;
    char letter;
    const part_table_t *table;
    uint32_t volume; // the manifest's partition holding the files inside the first
};

void PrintTo(const FirstCase &c, std::ostream *os)
{
    *os << c.image;
}

class FirstPartitionUnlisted : public RoadTest, public ::testing::WithParamInterface<FirstCase> {};

TEST_P(FirstPartitionUnlisted, IsScannedWholeByCarvingAlone)
{
    const FirstCase c = GetParam();
    const testsupport::partitioned_manifest_t m = testsupport::read_partitioned_manifest(c.image);
    const std::string image = testsupport::fixture_image_file(c.image);
    const std::string digest = testsupport::sha256_file(image);
    const testsupport::manifest_part_t *first = m.part(1);
    ASSERT_NE(nullptr, first);
    const uint64_t first_offset = first->first * m.sector_size;
    const uint64_t first_end = first_offset + first->sectors * m.sector_size;

    const std::string dest = testsupport::scratch_dir(std::string("first_partition_") + c.image);
    RoadRun run;
    const std::string map = std::string(1, c.letter) + "=" + image;
    ASSERT_NO_FATAL_FAILURE(run_road(map, c.letter, 3, dest, &run));
    EXPECT_EQ(c.table, run.disk->arch);
    ASSERT_NE(nullptr, scan_params.partition);
    EXPECT_EQ(first_offset, scan_params.partition->part_offset);
    EXPECT_EQ(first_end - first_offset, scan_params.partition->part_size);
    EXPECT_EQ(0u, scan_params.partition->upart_type);
    EXPECT_EQ(0u, run.listed);

    const std::string root = dest + "/Marvik数据恢复的文件";
    std::set<std::string> pictures;
    for (const auto &f : m.files)
        if (f.part == c.volume && f.path.size() > 4 && f.path.substr(f.path.size() - 4) == ".jpg")
            pictures.insert(f.path);
    ASSERT_EQ(2u, pictures.size());
    std::set<std::string> found;
    for (const auto &[key, files] : g_selFoundFileMap) {
        for (const carved_file_t *f : files) {
            EXPECT_GE(f->location.start, first_offset);
            EXPECT_LT(f->location.start, first_end);
            const std::string name = carved_name(f, first_offset, m.sector_size);
            const std::vector<uint8_t> got = testsupport::read_file(root + "/" + export_folder(key) + "/" + name);
            for (const std::string &p : pictures)
                if (got == testsupport::read_file(testsupport::fixture_path("src/first-partition/" + p)))
                    found.insert(p);
        }
    }
    EXPECT_EQ(pictures, found);
    expect_all_exported(run, dest);
    unmap_volumes();
    EXPECT_EQ(digest, testsupport::sha256_file(image));
}

INSTANTIATE_TEST_SUITE_P(SfdiskAndSgdisk, FirstPartitionUnlisted,
                         ::testing::Values(FirstCase{"first-extended", 'L', &arch_i386, 5},
                                           FirstCase{"first-esp", 'M', &arch_gpt, 1}),
                         [](const ::testing::TestParamInfo<FirstCase> &i) {
                             return std::string(i.param.image).substr(6);
                         });

class EveryPartition : public ::testing::TestWithParam<DiskCase> {};

// Each partition of the table as the scan would open it in mode 1: exactly its deleted
// files, each copied out whole.
TEST_P(EveryPartition, ListsExactlyItsDeletedFiles)
{
    const DiskCase d = GetParam();
    const testsupport::partitioned_manifest_t m = testsupport::read_partitioned_manifest(d.image);
    const std::string image = testsupport::fixture_image_file(d.image);
    const std::string digest = testsupport::sha256_file(image);
    disk_dev_t *disk = testsupport::file_disk_new(image, m.sector_size);
    ASSERT_NE(nullptr, disk);
    testsupport::disk_spy_attach(disk);
    detect_partition_table(disk);
    ASSERT_EQ(d.table, disk->arch);
    part_node_t *list = disk->arch->read_part(disk, 0, 0);
    std::set<std::string> opened;
    for (const part_node_t *node = list; node != nullptr; node = node->next) {
        part_rec_t *p = node->part;
        const testsupport::manifest_part_t *mp = nullptr;
        for (const auto &candidate : m.parts)
            if (candidate.first * m.sector_size == p->part_offset && !candidate.fs.empty())
                mp = &candidate;
        if (mp == nullptr)
            continue; // the extended partition and the chain's links
        SCOPED_TRACE(mp->fs);
        opened.insert(mp->fs);
        dir_ctx_t ctx{};
        list_head_t found = {&found, &found};
        ctx.result_list = &found;
        ctx.recovery_mode = 1;
        EXPECT_EQ(0, open_partition_filesystem(disk, p, &ctx));
        std::vector<std::string> listed;
        std::vector<const file_entry_t *> entries;
        list_for_each(pos, &found) {
            entries.push_back(FILE_ENTRY(pos));
            listed.push_back(tree_path(FILE_ENTRY(pos)->name));
        }
        std::sort(listed.begin(), listed.end());
        std::vector<std::string> deleted;
        for (const auto &f : m.files_of(mp->number, true))
            deleted.push_back(f.path);
        std::sort(deleted.begin(), deleted.end());
        EXPECT_EQ(deleted, listed);
        for (const file_entry_t *e : entries) {
            // One folder for each disk: the test runs for the disks side by side.
            std::string folder = testsupport::scratch_dir(std::string("every_partition_copy_") + d.image);
            ctx.output_folder = folder.data();
            EXPECT_EQ(0, copy_listed_entry(disk, p, &ctx, e) < 0 ? -1 : 0) << e->name;
            const std::vector<std::string> written = files_under(folder);
            ASSERT_EQ(1u, written.size()) << e->name;
            EXPECT_EQ(testsupport::sha256_file(tree_file(tree_path(e->name))),
                      testsupport::sha256_file(folder + "/" + written[0]))
                << e->name;
        }
        ctx.output_folder = nullptr;
        if (ctx.close != nullptr)
            ctx.close(&ctx);
        free_entry_list(&found);
    }
    EXPECT_EQ((std::set<std::string>{"exfat", "fat32", "ntfs"}), opened);
    free_partition_list(list);
    EXPECT_EQ(0u, testsupport::disk_spy_writes(disk));
    disk->clean(disk);
    EXPECT_EQ(digest, testsupport::sha256_file(image));
}

INSTANTIATE_TEST_SUITE_P(SfdiskAndSgdisk, EveryPartition, ::testing::ValuesIn(kDisks),
                         [](const ::testing::TestParamInfo<DiskCase> &i) { return std::string(i.param.image).substr(5); });

} // namespace
