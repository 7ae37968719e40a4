/*
 * These tests cover the None table, which always turns a disk into one whole-disk record and then
 * tries to type the filesystem on it. read_none reads the disk and checks what every such record
 * shares; expect_typed compares the filesystem type, info text, label and block size. Volumes made
 * by real tools are typed without a single write, and the reader's partition line ends its screen
 * output. Backup boot sectors stand in for a wiped sector 0, except for an NTFS copy that would
 * place its volume outside the disk. Unreadable and tiny disks still give a record, and
 * check_part_none and the geometry reader are exercised on their own.
 */
#include "file_recovery/partition/fs_types.h"
#include "file_recovery/partition/part_line.h"
#include "file_recovery/partition/part_list.h"
#include "file_recovery/tables/part_tables.h"
#include "file_recovery/tables/table_none.h"
#include "support/fixtures.h"
#include "support/log_capture.h"
#include "support/mem_disk.h"
#include "support/test_disks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using testsupport::screen_text;

namespace {

// The whole-disk record None makes of a disk, checked for the parts every such record
// shares; the caller frees it.
part_node_t *read_none(disk_dev_t *disk)
{
    // On a nullptr result it returns early, after the failed expectation, so callers can ASSERT on
    // the result before using it.
    disk->arch = &arch_none;
    part_node_t *list = arch_none.read_part(disk, 0, 0);
    EXPECT_NE(nullptr, list);
    if (list == nullptr)
        return nullptr;
    EXPECT_EQ(nullptr, list->next);
    const part_rec_t *p = list->part;
    EXPECT_EQ(0u, p->part_offset);
    EXPECT_EQ(disk->disk_size, p->part_size);
    EXPECT_EQ(STATUS_PRIM, p->status);
    EXPECT_EQ(PART_ORDER_NONE, p->order);
    EXPECT_EQ(&arch_none, p->arch);
    return list;
}

// Holds the fixture name and the filesystem type, info text, fs_label and blocksize the record
// must carry.
struct Expected {
    const char *fixture;
    uint32_t type;
    const char *info;
    const char *label;
    uint32_t blocksize;
};

void expect_typed(const part_rec_t *p, const Expected &c)
{
    EXPECT_EQ(c.type, p->upart_type);
    EXPECT_STREQ(c.info, p->info);
    EXPECT_STREQ(c.label, p->fs_label);
    EXPECT_EQ(c.blocksize, p->blocksize);
}

// Volumes made by mkfs.fat -n, mkfs.exfat -c and mkntfs -c -L, each the whole image.
TEST(NoneTable, VolumesFromTheRealToolsAreTypedWhole)
{
    const Expected cases[] = {
        {"fat12", UP_FAT12, "FAT12, blocksize=2048", "FAT12VOL", 2048},
        {"fat16", UP_FAT16, "FAT16, blocksize=2048", "FAT16VOL", 2048},
        {"fat32", UP_FAT32, "FAT32, blocksize=512", "FAT32VOL", 512},
        {"exfat", UP_EXFAT, "exFAT, blocksize=4096", "", 4096},
        {"exfat-32k", UP_EXFAT, "exFAT, blocksize=32768", "", 32768},
        {"ntfs", UP_NTFS, "NTFS, blocksize=4096", "NTFSVOL", 4096},
        {"ntfs-c512", UP_NTFS, "NTFS, blocksize=512", "Caf\xc3\xa9", 512},
        {"ntfs-c64k", UP_NTFS, "NTFS, blocksize=65536", "Data", 65536}, // "Data数据" cut at 数
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::string file = testsupport::fixture_image_file(c.fixture);
        // The file is hashed before and after the read, and the spy counts writes. Together they
        // show the image is left byte-for-byte unchanged.
        const std::string hash = testsupport::sha256_file(file);
        disk_dev_t *disk = testsupport::file_disk_new(file);
        ASSERT_NE(nullptr, disk);
        testsupport::disk_spy_attach(disk);
        part_node_t *list = read_none(disk);
        ASSERT_NE(nullptr, list);
        const part_rec_t *p = list->part;
        expect_typed(p, c);
        EXPECT_EQ(0u, p->sb_offset);
        // The partition line closes the reader's screen messages.
        const std::string line = format_partition_line(disk, p);
        const std::string screen = screen_text();
        // The screen text must end with the line and a newline; that is the last line.size()+1
        // characters.
        EXPECT_EQ(line + "\n", screen.substr(screen.size() - line.size() - 1));
        // Recognising never writes.
        EXPECT_EQ(0u, testsupport::disk_spy_writes(disk));
        EXPECT_EQ(hash, testsupport::sha256_file(file));
        free_partition_list(list);
        disk->clean(disk);
    }
}

// With verbosity the probes and recognisers say what they looked at and found.
TEST(NoneTable, VerboseReadLogsProbesAndFindings)
{
    // The lines are substrings that must appear in the log captured at verbosity 3.
    struct {
        const char *fixture;
        bool wipe_first_sector;
        std::vector<std::string> lines;
    } cases[] = {
        {"fat32", false,
         {"search_type_2 lba=0\n", "search_type_1 lba=0\n", "search_type_0 lba=0\n", "test_FAT\n",
          "FAT32 at 0/0/1\n", "cluster_size : 1\n", "\nFAT32 at 0/0/1\n"}},
        {"fat32", true,
         {"search_type_2048 lba=0\n", "\n\ntest_FAT()\n", "root_cluster 0\n", "free_count   "}},
        {"ntfs", false, {"NTFS at 0/0/1\n", "filesystem size           65536\n", "clusters_per_mft_record   -10\n"}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.fixture);
        auto bytes = testsupport::read_file(testsupport::fixture_image_file(c.fixture));
        // With sector 0 zeroed, the log shows a different probe path: search_type_2048 and a
        // test_FAT() run.
        if (c.wipe_first_sector)
            std::fill_n(bytes.begin(), 512, 0);
        disk_dev_t *disk = testsupport::mem_disk_new(bytes);
        disk->arch = &arch_none;
        testsupport::LogCapture log;
        testing::internal::CaptureStdout(); // the partition lines also go to standard output
        part_node_t *list = arch_none.read_part(disk, 3, 0);
        // The captured standard output is discarded; only the log is checked.
        testing::internal::GetCapturedStdout();
        ASSERT_NE(nullptr, list);
        EXPECT_NE(UP_UNK, list->part->upart_type);
        const std::string text = log.text();
        for (auto &line : c.lines)
            EXPECT_NE(std::string::npos, text.find(line)) << line;
        free_partition_list(list);
        disk->clean(disk);
    }
}

// Sector 0 wiped: the copies (FAT32 at sector 6, exFAT at sector 12, NTFS in the last
// sector) still type the volume, and say so.
TEST(NoneTable, BackupBootSectorsStandInForAWipedFirstSector)
{
    const Expected cases[] = {
        {"fat32", UP_FAT32, "FAT32 found using backup sector, blocksize=512", "FAT32VOL", 512},
        {"exfat-32k", UP_EXFAT, "exFAT found using backup sector, blocksize=32768", "", 32768},
        {"ntfs", UP_NTFS, "NTFS found using backup sector, blocksize=4096", "NTFSVOL", 4096},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.fixture);
        disk_dev_t *disk = testsupport::fixture_image_disk(c.fixture);
        // Zeroing happens in the disk's in-memory bytes, before the read.
        std::fill_n(testsupport::mem_disk_bytes(disk).begin(), 512, 0);
        part_node_t *list = read_none(disk);
        ASSERT_NE(nullptr, list);
        const part_rec_t *p = list->part;
        expect_typed(p, c);
        // sb_offset is not 0 because the superblock came from the copy rather than from byte 0.
        EXPECT_NE(0u, p->sb_offset);
        // For NTFS, the reader also reports that sector 0 is invalid before it takes the copy.
        if (c.type == UP_NTFS) {
            EXPECT_NE(std::string::npos, screen_text().find("Invalid NTFS boot\n"));
        }
        free_partition_list(list);
        disk->clean(disk);
    }
}

// An NTFS copy in the disk's last sector counts only for a volume starting at byte 0.
TEST(NoneTable, NtfsBackupOfAVolumeElsewhereIsNotTaken)
{
    // The MBR disk's last sector holds the backup of the NTFS volume at 1 MiB.
    disk_dev_t *mbr = testsupport::file_disk_new(testsupport::fixture_image_file("mbr-ntfs"));
    // The whole disk is not typed as NTFS, and the info text stays empty.
    part_node_t *list = read_none(mbr);
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(UP_UNK, list->part->upart_type);
    EXPECT_STREQ("", list->part->info);
    free_partition_list(list);
    mbr->clean(mbr);

    // A 16 MiB disk ending in the copy of a 32 MiB volume's boot sector: that volume
    // would start before the disk.
    auto ntfs = testsupport::read_file(testsupport::fixture_image_file("ntfs"));
    // The disk is 16 MiB of zeros, and its last 512 bytes get the fixture's first sector.
    std::vector<uint8_t> bytes(16 << 20, 0);
    std::copy(ntfs.begin(), ntfs.begin() + 512, bytes.end() - 512);
    disk_dev_t *small = testsupport::mem_disk_new(bytes);
    testsupport::LogCapture log;
    list = read_none(small);
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(UP_UNK, list->part->upart_type);
    EXPECT_NE(std::string::npos, log.text().find("NTFS partition cannot be added (part_offset<part_size).\n"));
    free_partition_list(list);
    small->clean(small);
}

TEST(NoneTable, UnreadableAndTinyDisksStillGiveOneWholeDiskRecord)
{
    // Every read of this 64 GiB disk fails, yet one untyped record still comes back.
    disk_dev_t *failing = testsupport::failing_disk_new(64ull << 30);
    part_node_t *list = read_none(failing);
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(UP_UNK, list->part->upart_type);
    free_partition_list(list);
    failing->clean(failing);

    // Places counted back from the end (the MD superblocks, the NTFS copy) don't exist
    // on tiny disks; no read may wrap past the signed 64-bit range.
    for (uint64_t size : {0ull, 1ull, 511ull, 512ull, 4096ull, 8192ull, 8193ull, 32768ull, 65535ull, 65536ull,
                          65537ull}) {
        disk_dev_t *disk = testsupport::mem_disk_new(std::vector<uint8_t>(size));
        testsupport::disk_spy_attach(disk);
        list = read_none(disk);
        ASSERT_NE(nullptr, list);
        EXPECT_EQ(UP_UNK, list->part->upart_type);
        for (auto &r : testsupport::disk_spy_reads(disk))
            EXPECT_LE(r.offset, static_cast<uint64_t>(INT64_MAX) - r.count) << "disk of " << size;
        free_partition_list(list);
        disk->clean(disk);
    }
}

TEST(NoneTable, CheckDispatchByRecognisedType)
{
    disk_dev_t *blank = testsupport::mem_disk_new(std::vector<uint8_t>(1 << 20));
    testsupport::disk_spy_attach(blank);
    // One record is reused for every case below; its type is changed before each call.
    part_rec_t *p = new_partition(&arch_none);
    // These types have no check: each returns 0, and the spy shows no read at all.
    for (uint32_t type : std::initializer_list<uint32_t>{UP_UNK, UP_EXTENDED, 52, 200}) {
        p->upart_type = type;
        EXPECT_EQ(0, check_part_none(blank, 0, p, 0)) << type;
    }
    EXPECT_TRUE(testsupport::disk_spy_reads(blank).empty()); // no test for those
    struct {
        uint32_t type;
        const char *screen;
    } failures[] = {
        {UP_NTFS, "Invalid NTFS boot\n"},
        {UP_MD, "Invalid RAID superblock\n"},
        {UP_MD1, "Invalid RAID superblock\n"},
        {UP_FAT16, ""},
        {UP_EXFAT, ""},
    };
    for (auto &f : failures) {
        // The screen buffer is cleared so each case compares only its own output.
        screen_buffer_reset();
        p->upart_type = f.type;
        EXPECT_EQ(1, check_part_none(blank, 0, p, 0)) << f.type;
        EXPECT_EQ(f.screen, screen_text()) << f.type;
    }
    disk_dev_t *fat = testsupport::file_disk_new(testsupport::fixture_image_file("fat16"));
    // reset_partition clears whatever the earlier cases left in the record. The size is then set
    // to the whole volume, and a check that passes also fills fs_label.
    reset_partition(p, &arch_none);
    p->part_size = fat->disk_size;
    p->upart_type = UP_FAT16;
    EXPECT_EQ(0, check_part_none(fat, 0, p, 0));
    EXPECT_STREQ("FAT16VOL", p->fs_label);
    fat->clean(fat);
    free(p);
    blank->clean(blank);
}

TEST(NoneTable, GeometryFromABootSector)
{
    disk_dev_t *fat = testsupport::file_disk_new(testsupport::fixture_image_file("fat16"));
    std::vector<uint8_t> bs(512); // mkfs.fat: 4 heads, 32 sectors
    ASSERT_EQ(512, fat->pread(fat, bs.data(), 512, 0));
    fat->clean(fat);
    part_geometry_t g{};
    EXPECT_EQ(0, arch_none.geometry_from_sector0(bs.data(), 0, &g));
    EXPECT_EQ(4u, g.heads_per_cylinder);
    EXPECT_EQ(32u, g.sectors_per_head);
    EXPECT_EQ(512u, g.bytes_per_sector);
    struct {
        uint32_t offset;
        uint8_t value;
    } refused[] = {{11, 0}, {12, 0x01}, {24, 64}, {24, 0}, {26, 0}, {510, 0}};
    for (auto &r : refused) {
        // Each case edits a fresh copy, so only one field differs from the good sector.
        auto b = bs;
        b[r.offset] = r.value;
        // With bytes 11 and 12 both 0, the sector size reads as 0.
        if (r.offset == 11)
            b[12] = 0; // sector size 0
        part_geometry_t none{};
        get_geometry_from_none(b.data(), 0, &none);
        EXPECT_EQ(0u, none.sectors_per_head) << r.offset;
    }
}

} // namespace
