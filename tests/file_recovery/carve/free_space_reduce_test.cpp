// The free-space reductions of FAT12/16/32, exFAT and NTFS: on volumes made by the real
// tools, what stays in the search space is exactly the free clusters (checked against
// the counts of fsck.fat, dump.exfat and the NTFS driver recorded with each fixture)
// and never a live file's bytes; on hand-built volumes, the entry and bitmap rules,
// hostile boot values and the stop.
#include "file_recovery/carve/free_space.h"
#include "file_recovery/carve/scan_params.h"
#include "file_recovery/carve/search_space.h"
#include "file_recovery/disk/disk_cache.h"
#include "file_recovery/fs/exfat/exfat.h"
#include "file_recovery/fs/fat/fat.h"
#include "file_recovery/fs/fs_util.h"
#include "file_recovery/fs/ntfs/ntfs.h"
#include "file_recovery/partition/fs_types.h"
#include "file_recovery/partition/part_list.h"
#include "file_recovery/tables/part_tables.h"

#include "file_recovery/carve/carve_test_util.h"
#include "file_recovery/fs/boot_sectors.h"
#include "support/fake_device.h"
#include "support/freespace_manifest.h"
#include "support/log_capture.h"
#include "support/mem_disk.h"
#include "support/test_disks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

namespace {

using carvetest::Range;

uint64_t space_bytes()
{
    uint64_t total = 0;
    for (const Range &r : carvetest::ranges(&list_search_space))
        total += r.end - r.start + 1;
    return total;
}

bool space_overlaps(uint64_t first, uint64_t last)
{
    for (const Range &r : carvetest::ranges(&list_search_space))
        if (r.start <= last && first <= r.end)
            return true;
    return false;
}

bool space_holds(uint64_t first, uint64_t last)
{
    for (const Range &r : carvetest::ranges(&list_search_space))
        if (r.start <= first && last <= r.end)
            return true;
    return false;
}

// The search space of a whole disk and its first (None) partition, recognised the way
// the scan does; everything is released at the end.
struct Volume {
    disk_dev_t *disk;
    part_node_t *parts = nullptr;
    part_rec_t own{};
    part_rec_t *part;

    explicit Volume(disk_dev_t *d, uint32_t upart_type = 0) : disk(d), part(&own)
    {
        if (upart_type == 0) {
            parts = arch_none.read_part(disk, 0, 0);
            part = parts->part;
        } else {
            own.upart_type = upart_type;
            own.part_size = disk->disk_size;
        }
        run_control_reset(&scan_params);
        search_space_free(&list_search_space);
        search_space_init(&list_search_space, disk, part);
    }
    ~Volume()
    {
        search_space_free(&list_search_space);
        free_partition_list(parts);
        disk->clean(disk);
        run_control_reset(&scan_params);
    }
    Volume(const Volume &) = delete;
    Volume &operator=(const Volume &) = delete;
};

struct FixtureCase {
    const char *image;
    uint32_t upart_type;
};

class FreeSpaceFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(FreeSpaceFixture, LeavesExactlyTheFreeClustersAndNoLiveFileBytes)
{
    const FixtureCase c = GetParam();
    const testsupport::freespace_manifest_t m = testsupport::read_freespace_manifest(c.image);
    Volume v(testsupport::file_disk_new(testsupport::fixture_image_file(c.image)));
    ASSERT_EQ(c.upart_type, v.part->upart_type);

    EXPECT_EQ(m.cluster_size, free_space_reduce(v.disk, v.part));

    // Free clusters, plus what lies after the last cluster (no cluster, so no file).
    const uint64_t after_clusters = v.part->part_size - (m.heap_start + m.clusters * m.cluster_size);
    EXPECT_EQ(m.free_clusters * m.cluster_size + after_clusters, space_bytes());
    // Nothing before the first cluster stays.
    EXPECT_GE(carvetest::ranges(&list_search_space).front().start, m.heap_start);
    for (const auto &run : m.runs)
        EXPECT_FALSE(space_overlaps(run.first, run.last)) << run.path << " " << run.first << "-" << run.last;
    for (const auto &placed : m.placed)
        EXPECT_TRUE(space_holds(placed.offset, placed.offset + placed.size - 1)) << placed.name;
    // Every range starts and ends on a cluster boundary inside the cluster area.
    const uint64_t cluster_area_end = m.heap_start + m.clusters * m.cluster_size;
    for (const Range &r : carvetest::ranges(&list_search_space)) {
        if (r.start < cluster_area_end) {
            EXPECT_EQ(0u, (r.start - m.heap_start) % m.cluster_size) << r;
        }
        if (r.end + 1 < cluster_area_end) {
            EXPECT_EQ(0u, (r.end + 1 - m.heap_start) % m.cluster_size) << r;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Images, FreeSpaceFixture,
                         ::testing::Values(FixtureCase{"freespace-fat12", UP_FAT12},
                                           FixtureCase{"freespace-fat16", UP_FAT16},
                                           FixtureCase{"freespace-fat32", UP_FAT32},
                                           FixtureCase{"freespace-exfat", UP_EXFAT},
                                           FixtureCase{"freespace-ntfs", UP_NTFS}),
                         [](const auto &info) {
                             std::string name = info.param.image;
                             return name.substr(name.find('-') + 1);
                         });

// A stop before the reduction: the FAT and exFAT areas before the first cluster still
// go, no cluster is looked at, and the cluster size still comes back so the pass goes
// straight to its (stopping) loop.
TEST_P(FreeSpaceFixture, StopsBeforeTheNextPiece)
{
    const FixtureCase c = GetParam();
    const testsupport::freespace_manifest_t m = testsupport::read_freespace_manifest(c.image);
    Volume v(testsupport::file_disk_new(testsupport::fixture_image_file(c.image)));
    run_control_stop(&scan_params);
    EXPECT_EQ(m.cluster_size, free_space_reduce(v.disk, v.part));
    EXPECT_EQ((std::vector<Range>{{m.heap_start, v.part->part_size - 1}}), carvetest::ranges(&list_search_space));
}

// One sector beside the boot sector does not read, on the volumes of the fixtures read
// as the program reads a device (the back end, a device that fails the whole read that
// touches the sector, the read cache): the reduction leaves the same search space and
// gives the same cluster size as with the sector whole. mkfs.fat put FAT12's first FAT
// at sector 1 (its second copy has the same entries) and left sectors 1 and 2 reserved
// on FAT16 and FAT32 (FAT32's information sector, then one unused); exFAT's root folder
// names the bitmap in its first sector, and its second fails.
struct FailingSectorCase {
    const char *image;
    uint32_t upart_type;
    uint64_t sector; // of the volume; of the root folder's cluster on exFAT
};

void PrintTo(const FailingSectorCase &c, std::ostream *os)
{
    *os << c.image << " sector " << c.sector;
}

class FreeSpaceFailingSector : public ::testing::TestWithParam<FailingSectorCase> {};

TEST_P(FreeSpaceFailingSector, CostsOnlyItself)
{
    const FailingSectorCase c = GetParam();
    const testsupport::sparse_image_t image = testsupport::sparse_image_of_file(testsupport::fixture_image_file(c.image));
    ASSERT_NE(0u, image.size);
    uint64_t sector = c.sector;
    if (c.upart_type == UP_EXFAT) {
        const uint8_t *boot = image.blocks.at(0).data();
        const uint64_t heap = le32_at(boot, 88), root = le32_at(boot, 96);
        sector += heap + ((root - 2) << boot[109]);
    }
    std::vector<Range> whole, failing;
    uint32_t whole_size = 0, failing_size = 0;
    for (const bool fail : {false, true}) {
        testsupport::fake_device_guard dev("\\\\.\\K:", std::make_shared<testsupport::fake_device>(image, 512));
        if (fail)
            dev->bad_sectors = {sector};
        disk_dev_t *raw = file_test_availability_win32(0, "\\\\.\\K:", 0);
        ASSERT_NE(nullptr, raw);
        Volume v(new_disk_cache(raw, 0));
        ASSERT_EQ(c.upart_type, v.part->upart_type);
        (fail ? failing_size : whole_size) = free_space_reduce(v.disk, v.part);
        (fail ? failing : whole) = carvetest::ranges(&list_search_space);
        // The read that met the sector, and alone: never again.
        const auto touching = std::count_if(dev->read_log.begin(), dev->read_log.end(), [&](const auto &r) {
            return r.first / 512 <= sector && sector <= (r.first + r.second - 1) / 512;
        });
        EXPECT_LE(touching, 2);
    }
    EXPECT_NE(0u, whole_size);
    EXPECT_EQ(whole_size, failing_size);
    EXPECT_EQ(whole, failing);
}

INSTANTIATE_TEST_SUITE_P(Images, FreeSpaceFailingSector,
                         ::testing::Values(FailingSectorCase{"freespace-fat12", UP_FAT12, 1},
                                           FailingSectorCase{"freespace-fat12", UP_FAT12, 2},
                                           FailingSectorCase{"freespace-fat16", UP_FAT16, 1},
                                           FailingSectorCase{"freespace-fat16", UP_FAT16, 2},
                                           FailingSectorCase{"freespace-fat32", UP_FAT32, 1},
                                           FailingSectorCase{"freespace-fat32", UP_FAT32, 2},
                                           FailingSectorCase{"freespace-exfat", UP_EXFAT, 1}),
                         [](const auto &info) {
                             std::string name = info.param.image;
                             return name.substr(name.find('-') + 1) + "_sector" + std::to_string(info.param.sector);
                         });

// The FAT is read in large pieces: the boot sector and one read per MiB of FAT.
TEST(FreeSpaceFat, ReadsTheFatInLargePieces)
{
    Volume v(testsupport::file_disk_new(testsupport::fixture_image_file("freespace-fat32")));
    testsupport::disk_spy_attach(v.disk);
    ASSERT_EQ(4096u, fat_remove_used_space(v.disk, v.part, &search_space_sink));
    // 67447 clusters: a FAT of 264 KiB, one piece.
    EXPECT_EQ(2u, testsupport::disk_spy_reads(v.disk).size());
}

// ---- Hand-built FAT volumes ---------------------------------------------------------

struct HandFat {
    std::vector<uint8_t> bytes;
    uint32_t fat_offset;
    uint64_t data_start; // bytes
    uint32_t bits;

    HandFat(uint32_t clusters, bootsect::fat_layout layout, uint32_t fat_bits) : bits(fat_bits)
    {
        std::vector<uint8_t> bs = bootsect::fat(clusters, layout);
        const uint32_t reserved = bs[14] | (bs[15] << 8);
        const uint32_t per_fat = (bs[22] | (bs[23] << 8)) != 0 ? (bs[22] | (bs[23] << 8))
                                                                : (bs[36] | (bs[37] << 8) | (bs[38] << 16));
        const uint32_t root_sectors = ((bs[17] | (bs[18] << 8)) * 32 + 511) / 512;
        fat_offset = reserved * 512;
        data_start = (reserved + 2ull * per_fat + root_sectors) * 512;
        bytes.assign(data_start + uint64_t(clusters) * 512, 0);
        std::copy(bs.begin(), bs.end(), bytes.begin());
    }
    void set(uint32_t cluster, uint32_t value)
    {
        uint8_t *fat = bytes.data() + fat_offset;
        if (bits == 12) {
            uint8_t *p = fat + cluster + cluster / 2;
            uint16_t word = uint16_t(p[0] | (p[1] << 8));
            word = (cluster & 1) != 0 ? uint16_t((word & 0x000F) | (value << 4)) : uint16_t((word & 0xF000) | value);
            p[0] = uint8_t(word);
            p[1] = uint8_t(word >> 8);
        } else if (bits == 16) {
            fat[2 * cluster] = uint8_t(value);
            fat[2 * cluster + 1] = uint8_t(value >> 8);
        } else {
            for (int i = 0; i < 4; i++)
                fat[4 * cluster + i] = uint8_t(value >> (8 * i));
        }
    }
    uint64_t cluster_start(uint32_t c) const { return data_start + uint64_t(c - 2) * 512; }
    uint64_t cluster_end(uint32_t c) const { return cluster_start(c) + 511; }
};

// FAT32: clusters 2 to 10 in use (a chain), 11 to 20 free, 21 marked bad, 22 free,
// 23 an end of chain, the rest free. Any non-zero entry is in use; neighbours merge
// into one run and a single free cluster between two runs keeps them apart.
TEST(FreeSpaceFat, Fat32RunsOfUsedClustersLeaveTheSpace)
{
    HandFat f(40, bootsect::fat_layout::fat32, 32);
    for (uint32_t c = 2; c <= 9; c++)
        f.set(c, c + 1);
    f.set(10, 0x0FFFFFFF);
    f.set(21, 0x0FFFFFF7);
    f.set(23, 0x0FFFFFF8);
    Volume v(testsupport::mem_disk_new(f.bytes), UP_FAT32);
    EXPECT_EQ(512u, fat_remove_used_space(v.disk, v.part, &search_space_sink));
    EXPECT_EQ((std::vector<Range>{{f.cluster_start(11), f.cluster_end(20)},
                                  {f.cluster_start(22), f.cluster_end(22)},
                                  {f.cluster_start(24), f.bytes.size() - 1}}),
              carvetest::ranges(&list_search_space));
}

// FAT12 packs two entries in three bytes: even clusters take the low 12 bits of their
// word, odd ones the high 12; FAT16 entries are plain words. The root folder of both
// lies before the first cluster and leaves with the FATs.
TEST(FreeSpaceFat, Fat12And16EntriesOfOddAndEvenClusters)
{
    for (uint32_t bits : {12u, 16u}) {
        SCOPED_TRACE(bits);
        HandFat f(bits == 12 ? 300 : 5000, bootsect::fat_layout::fat12_16, bits);
        f.set(2, 0xFFF);
        f.set(5, 0x006);
        f.set(6, 0xFFF);
        f.set(9, 0x001); // odd cluster, only its lowest bit set
        f.set(10, 0x800); // even cluster, only its highest bit set
        Volume v(testsupport::mem_disk_new(f.bytes), bits == 12 ? UP_FAT12 : UP_FAT16);
        EXPECT_EQ(512u, fat_remove_used_space(v.disk, v.part, &search_space_sink));
        EXPECT_EQ((std::vector<Range>{{f.cluster_start(3), f.cluster_end(4)},
                                      {f.cluster_start(7), f.cluster_end(8)},
                                      {f.cluster_start(11), f.bytes.size() - 1}}),
                  carvetest::ranges(&list_search_space));
    }
}

// Boot values that would divide by zero, wrap below the data area or describe no
// cluster: nothing is reduced and the pass detects its own block size.
TEST(FreeSpaceFat, HostileBootValuesReduceNothing)
{
    struct Case {
        const char *name;
        uint32_t offset;
        uint32_t size; // bytes of the field
        uint32_t value;
    };
    const Case cases[] = {
        {"bytes per sector 0", 11, 2, 0},
        {"sectors per cluster 0", 13, 1, 0},
        {"total sectors below the data start", 32, 4, 100},
        {"reserved sectors past the end", 14, 2, 0xFFFF},
        {"no sectors per FAT", 36, 4, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HandFat f(40, bootsect::fat_layout::fat32, 32);
        f.set(2, 0x0FFFFFFF);
        for (uint32_t i = 0; i < c.size; i++)
            f.bytes[c.offset + i] = uint8_t(c.value >> (8 * i));
        Volume v(testsupport::mem_disk_new(f.bytes), UP_FAT32);
        EXPECT_EQ(0u, fat_remove_used_space(v.disk, v.part, &search_space_sink));
        EXPECT_EQ((std::vector<Range>{{0, f.bytes.size() - 1}}), carvetest::ranges(&list_search_space));
    }
    // A disk too short for the boot sector area.
    Volume v(testsupport::mem_disk_new(std::vector<uint8_t>(512, 0)), UP_FAT16);
    EXPECT_EQ(0u, fat_remove_used_space(v.disk, v.part, &search_space_sink));
}

// ---- Hand-built exFAT volumes ---------------------------------------------------------

// 512-byte clusters and 6000 of them: the bitmap needs two clusters (4096 bits each).
// The root folder (cluster 4) names the bitmap at cluster 7, whose chain goes on to 20.
struct HandExfat {
    static constexpr uint32_t kClusters = 6000, kHeapSector = 2048, kFatSector = 128;
    std::vector<uint8_t> bytes;

    HandExfat()
    {
        std::vector<uint8_t> bs = bootsect::exfat(9, 0);
        bootsect::put32(bs, 84, 64); // FAT length: room for every cluster's entry
        bootsect::put32(bs, 92, kClusters);
        bytes.assign((kHeapSector + uint64_t(kClusters)) * 512, 0);
        std::copy(bs.begin(), bs.end(), bytes.begin());
        uint8_t *root = cluster(4);
        root[32] = 0x81;
        put32(root + 32 + 20, 7);
        fat(7, 20);
        fat(20, 0xFFFFFFFF);
    }
    uint8_t *cluster(uint32_t c) { return bytes.data() + start(c); }
    static uint64_t start(uint32_t c) { return (kHeapSector + uint64_t(c - 2)) * 512; }
    static void put32(uint8_t *p, uint32_t v)
    {
        for (int i = 0; i < 4; i++)
            p[i] = uint8_t(v >> (8 * i));
    }
    void fat(uint32_t c, uint32_t next) { put32(bytes.data() + kFatSector * 512 + 4 * c, next); }
    void mark(uint32_t c)
    {
        const uint32_t bit = c - 2;
        uint8_t *bitmap = cluster(bit < 4096 ? 7 : 20);
        bitmap[(bit % 4096) / 8] |= uint8_t(1u << (bit % 8));
    }
    // The heap's ranges that are not in `used`, up to cluster `last_known`; after it
    // everything stays.
    std::vector<Range> free_ranges(const std::set<uint32_t> &used, uint32_t last_known = kClusters + 1) const
    {
        std::vector<Range> out;
        for (uint32_t c = 2; c <= kClusters + 1; c++) {
            if (c <= last_known && used.count(c) != 0)
                continue;
            if (!out.empty() && out.back().end + 1 == start(c))
                out.back().end = start(c) + 511;
            else
                out.push_back({start(c), start(c) + 511});
        }
        return out;
    }
};

const std::set<uint32_t> kExfatUsed = {2, 3, 4, 7, 20, 100, 101, 102, 103, 4097, 4098, 5000, 6001};

TEST(FreeSpaceExfat, BitmapOfSeveralClustersFollowsItsChain)
{
    HandExfat x;
    for (uint32_t c : kExfatUsed)
        x.mark(c);
    Volume v(testsupport::mem_disk_new(x.bytes), UP_EXFAT);
    EXPECT_EQ(512u, exfat_remove_used_space(v.disk, v.part, &search_space_sink));
    // The boot regions and the FAT before the heap are gone too.
    EXPECT_EQ(x.free_ranges(kExfatUsed), carvetest::ranges(&list_search_space));
}

// A chain that leaves the valid clusters ends the bitmap: the clusters the rest of it
// would have described stay to be searched.
TEST(FreeSpaceExfat, ChainLeavingTheClustersEndsTheBitmap)
{
    for (uint32_t next : {0u, 1u, HandExfat::kClusters + 2, 0x0FFFFFF7u}) {
        SCOPED_TRACE(next);
        HandExfat x;
        for (uint32_t c : kExfatUsed)
            x.mark(c);
        x.fat(7, next);
        Volume v(testsupport::mem_disk_new(x.bytes), UP_EXFAT);
        EXPECT_EQ(512u, exfat_remove_used_space(v.disk, v.part, &search_space_sink));
        EXPECT_EQ(x.free_ranges(kExfatUsed, 4097), carvetest::ranges(&list_search_space));
    }
}

// Consecutive bitmap clusters are read as one piece.
TEST(FreeSpaceExfat, ConsecutiveBitmapClustersAreReadTogether)
{
    HandExfat x;
    x.fat(7, 8);
    x.fat(8, 0xFFFFFFFF);
    x.cluster(8)[0] = 0x01; // cluster 4098
    x.cluster(7)[0] = 0x04; // cluster 4
    Volume v(testsupport::mem_disk_new(x.bytes), UP_EXFAT);
    testsupport::disk_spy_attach(v.disk);
    EXPECT_EQ(512u, exfat_remove_used_space(v.disk, v.part, &search_space_sink));
    EXPECT_EQ(x.free_ranges({4, 4098}), carvetest::ranges(&list_search_space));
    // Boot sector, root folder, one FAT piece and one bitmap piece.
    EXPECT_EQ(4u, testsupport::disk_spy_reads(v.disk).size());
}

TEST(FreeSpaceExfat, WithoutItsBitmapNothingIsReduced)
{
    struct Case {
        const char *name;
        std::function<void(HandExfat &)> damage;
        const char *message;
    };
    const Case cases[] = {
        {"no bitmap entry", [](HandExfat &x) { x.cluster(4)[32] = 0x83; }, "exFAT: Can't find bitmap.\n"},
        {"root folder past the disk", [](HandExfat &x) { bootsect::put32(x.bytes, 96, 0x00FFFFFF); },
         "exFAT: Can't root directory cluster.\n"},
        {"cluster shift too large", [](HandExfat &x) { x.bytes[109] = 20; }, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HandExfat x;
        c.damage(x);
        Volume v(testsupport::mem_disk_new(x.bytes), UP_EXFAT);
        testsupport::LogCapture log;
        EXPECT_EQ(0u, exfat_remove_used_space(v.disk, v.part, &search_space_sink));
        EXPECT_EQ((std::vector<Range>{{0, x.bytes.size() - 1}}), carvetest::ranges(&list_search_space));
        EXPECT_NE(std::string::npos, log.text().find(c.message));
    }
}

// ---- NTFS ---------------------------------------------------------------------------

TEST(FreeSpaceNtfs, AVolumeThatCannotBeOpenedReducesNothing)
{
    Volume v(testsupport::mem_disk_new(std::vector<uint8_t>(4 << 20, 0)), UP_NTFS);
    testsupport::LogCapture log;
    EXPECT_EQ(0u, ntfs_remove_used_space(v.disk, v.part, &search_space_sink));
    EXPECT_EQ((std::vector<Range>{{0, (4u << 20) - 1}}), carvetest::ranges(&list_search_space));
    EXPECT_NE(std::string::npos, log.text().find("Can't open filesystem. Filesystem seems damaged.\n"));
}

// Other file systems are not reduced.
TEST(FreeSpaceReduce, OtherFileSystemsKeepTheWholePartition)
{
    Volume v(testsupport::mem_disk_new(std::vector<uint8_t>(1 << 20, 0)), UP_EXT4);
    EXPECT_EQ(0u, free_space_reduce(v.disk, v.part));
    EXPECT_EQ((std::vector<Range>{{0, (1u << 20) - 1}}), carvetest::ranges(&list_search_space));
}

} // namespace
