// Volumes of the Linux, Unix and Apple families made by their own tools
// (tests/fixtures/make/60-unix-fs.sh), each a whole disk: the None table types them
// and the probes' fill gives the size the tool reported.
#include "file_recovery/fs/ext2/ext2.h"
#include "file_recovery/fs/iso/iso.h"
#include "file_recovery/fs/md/md.h"
#include "file_recovery/partition/fs_types.h"
#include "file_recovery/partition/part_list.h"
#include "file_recovery/tables/part_tables.h"
#include "file_recovery/tables/search_probes.h"
#include "file_recovery/tables/table_none.h"
#include "support/log_capture.h"
#include "support/pieces_disk.h"
#include "support/test_disks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using testsupport::pieces_disk_new;
using testsupport::pieces_volume_t;
using testsupport::read_pieces_volume;

struct VolumeCase {
    const char *name;
    uint32_t type;
    const char *info;
};

void PrintTo(const VolumeCase &c, std::ostream *os)
{
    *os << c.name;
}

// The probes at the disk's start in the None reader's order; the record as the first
// that recognised something filled it, before None makes it the whole disk.
bool probe_fill(disk_dev_t *disk, part_rec_t *p)
{
    std::vector<uint8_t> buffer(SEARCH_BUFFER_SIZE);
    disk->pread(disk, buffer.data(), SEARCH_BUFFER_SIZE, 0);
    if (search_type_2(buffer.data(), disk, p, 0) == 1 || search_type_1(buffer.data(), disk, p, 0) == 1 ||
        search_type_0(buffer.data(), disk, p, 0) == 1)
        return true;
    for (auto probe : {search_type_8, search_type_16, search_type_64, search_type_128, search_type_2048}) {
        p->part_offset = 0;
        if (probe(buffer.data(), disk, p, 0) == 1)
            return true;
    }
    return false;
}

class UnixVolumes : public ::testing::TestWithParam<VolumeCase> {};

TEST_P(UnixVolumes, TypedWholeWithTheToolsNumbers)
{
    const VolumeCase c = GetParam();
    const pieces_volume_t v = read_pieces_volume(c.name);
    ASSERT_FALSE(v.pieces.empty()) << c.name;
    disk_dev_t *disk = pieces_disk_new(v);
    disk->arch = &arch_none;
    part_node_t *list = read_part_none(disk, 0, 0);
    ASSERT_NE(nullptr, list);
    const part_rec_t *p = list->part;
    EXPECT_EQ(c.type, p->upart_type) << fs_type_name(p->upart_type);
    EXPECT_STREQ(c.info, p->info);
    if (v.has("label")) {
        EXPECT_EQ(v.note("label"), p->fs_label);
    }
    if (v.has("blocksize")) {
        EXPECT_EQ(v.note("blocksize"), std::to_string(p->blocksize));
    }
    EXPECT_EQ(0u, p->part_offset);
    EXPECT_EQ(v.size, p->part_size);
    free_partition_list(list);

    // The size the recogniser's fill gives: MD members with their superblock at the
    // end and ISO volumes are found by None's own steps, the others by the probes.
    if (v.has("part_size")) {
        part_rec_t *fill = new_partition(&arch_none);
        if (strcmp(c.name, "md-090") == 0 || strcmp(c.name, "md-10") == 0) {
            const uint64_t place = strcmp(c.name, "md-090") == 0 ? (v.size & ~0xFFFFull) - 0x10000
                                                                 : ((v.size / 512 - 16) & ~7ull) * 512;
            const std::vector<uint8_t> sb = v.bytes_at(place, MD_SB_BYTES);
            EXPECT_EQ(0, recover_MD(disk, sb.data(), fill, 0, 0));
        } else if (strcmp(c.name, "iso") == 0) {
            EXPECT_EQ(0, recover_ISO(disk, v.bytes_at(32768, 2048).data(), fill, 0, 0));
        } else {
            EXPECT_TRUE(probe_fill(disk, fill));
            EXPECT_EQ(0u, fill->part_offset);
        }
        EXPECT_EQ(v.note("part_size"), std::to_string(fill->part_size));
        EXPECT_EQ(c.type, fill->upart_type);
        free(fill);
    }
    disk->clean(disk);
}

INSTANTIATE_TEST_SUITE_P(
    RealTools, UnixVolumes,
    ::testing::Values(VolumeCase{"ext2-1k", UP_EXT2, "ext2 blocksize=1024 Large_file Sparse_SB"},
                      VolumeCase{"ext2-flexbg", UP_EXT2, "ext2 blocksize=4096 Large_file Sparse_SB"},
                      VolumeCase{"ext2-hugefile", UP_EXT4, "ext4 blocksize=4096 Large_file Sparse_SB"},
                      VolumeCase{"ext3-4k", UP_EXT3, "ext3 blocksize=4096 Large_file Sparse_SB"},
                      VolumeCase{"ext4-4k", UP_EXT4, "ext4 blocksize=4096 Large_file Sparse_SB"},
                      VolumeCase{"xfs-v5", UP_XFS4, "XFS 6.2+ - bitmap version blocksize=4096"},
                      VolumeCase{"xfs-v4", UP_XFS4, "XFS 6.2+ - bitmap version blocksize=4096"},
                      VolumeCase{"btrfs-mixed", UP_BTRFS, "btrfs blocksize=4096"},
                      VolumeCase{"jfs", UP_JFS, "JFS 1, blocksize=4096"},
                      VolumeCase{"reiserfs-36", UP_RFS2, "ReiserFS 3.6 with standard journal blocksize=4096"},
                      VolumeCase{"reiserfs-35", UP_RFS, "ReiserFS 3.5 with standard journal blocksize=4096"},
                      VolumeCase{"reiser4", UP_RFS4, "ReiserFS 4 blocksize=4096"},
                      VolumeCase{"cramfs", UP_CRAMFS, "cramfs"},
                      VolumeCase{"swap-4096", UP_LINSWAP2, "SWAP2 version 1, pagesize=4096"},
                      VolumeCase{"swap-8192", UP_LINSWAP2_8K, "SWAP2 version 1, pagesize=8192"},
                      VolumeCase{"gfs2", UP_GFS2, ""},
                      VolumeCase{"luks1", UP_LUKS, "LUKS 1"},
                      VolumeCase{"luks2", UP_LUKS, "LUKS 2"},
                      VolumeCase{"iso", UP_ISO, "ISO9660 blocksize=2048"},
                      VolumeCase{"hfs", UP_HFS, "HFS blocksize=512"},
                      VolumeCase{"lvm2", UP_LVM2, "LVM2"},
                      VolumeCase{"md-090", UP_MD, "md 0.90.0 L.Endian Raid 1: devices 0(8,17) 1(8,33)*"},
                      VolumeCase{"md-10", UP_MD1, "md 1.x L.Endian Raid 1 - Array Slot : 1 (0, 1)"},
                      VolumeCase{"md-11", UP_MD1, "md 1.x L.Endian Raid 1 - Array Slot : 1 (0, 1)"},
                      VolumeCase{"md-12", UP_MD1, "md 1.x L.Endian Raid 1 - Array Slot : 1 (0, 1)"}),
    [](const ::testing::TestParamInfo<VolumeCase> &i) {
        std::string name = i.param.name;
        for (char &ch : name)
            if (ch == '-')
                ch = '_';
        return name;
    });

// mkfs.ext2 -b 1024 with its primary superblock zeroed: group 3's copy, 24577 KiB in,
// names the volume that starts at the disk's first byte.
TEST(Ext2Backup, NoneFindsTheVolumeThroughGroupThreesCopy)
{
    pieces_volume_t v = read_pieces_volume("ext2-1k");
    ASSERT_FALSE(v.pieces.empty());
    memset(v.pieces[0].bytes.data() + 1024, 0, 1024);
    disk_dev_t *disk = pieces_disk_new(v);
    disk->arch = &arch_none;
    part_node_t *list = read_part_none(disk, 0, 0);
    EXPECT_EQ(UP_EXT2, list->part->upart_type);
    EXPECT_STREQ("ext2 blocksize=1024 Large_file Sparse_SB Backup_SB", list->part->info);
    EXPECT_STREQ("EXT2ONEK", list->part->fs_label);
    EXPECT_EQ(0u, list->part->part_offset);
    free_partition_list(list);
    disk->clean(disk);
}

TEST(Ext2Backup, TheCopyMovesItsCandidateBackOrIsRefused)
{
    const pieces_volume_t v = read_pieces_volume("ext2-1k");
    const std::vector<uint8_t> copy = v.bytes_at(24577ull * 1024, 1024);
    disk_dev_t *disk = pieces_disk_new(v);
    part_rec_t *p = new_partition(&arch_none);
    const uint64_t volume_start = 1 << 20; // the volume 1 MiB into a bigger disk
    p->part_offset = volume_start + 24577ull * 1024;
    ASSERT_EQ(0, recover_EXT2(disk, copy.data(), p, 0, 1));
    EXPECT_EQ(volume_start, p->part_offset);
    EXPECT_EQ(24577ull * 1024, p->sb_offset);
    EXPECT_EQ(33554432u, p->part_size);

    testsupport::LogCapture log;
    set_log_mask(LOG_MASK_INITIAL);
    reset_partition(p, &arch_none);
    p->part_offset = 24577ull * 1024 - 512; // the volume would start before the disk
    EXPECT_EQ(1, recover_EXT2(disk, copy.data(), p, 0, 1));
    EXPECT_EQ(24577ull * 1024 - 512, p->part_offset);
    EXPECT_NE(std::string::npos, log.text().find("recover_EXT2: part_offset problem\n"));
    free(p);
    disk->clean(disk);
}

// The probes' order: a complete swap signature comes before a FAT boot sector; an MD
// 1.2 superblock met 4 KiB into a member moves the candidate to the member's start,
// and one that would put the member before the disk is not taken.
TEST(UnixProbes, SwapFirstAndMdMovesBackWithoutWrapping)
{
    const pieces_volume_t swap = read_pieces_volume("swap-4096");
    std::vector<uint8_t> buffer = swap.bytes_at(0, SEARCH_BUFFER_SIZE);
    // A FAT12 boot sector's first bytes over the swap header's boot block.
    const uint8_t fat[] = {0xEB, 0x3C, 0x90, 'M', 'S', 'D', 'O', 'S', '5', '.', '0', 0x00, 0x02, 0x01, 0x01, 0x00,
                           0x02, 0xE0, 0x00, 0x40, 0x0B, 0xF0, 0x09, 0x00, 0x12, 0x00, 0x02, 0x00};
    memcpy(buffer.data(), fat, sizeof(fat));
    buffer[510] = 0x55;
    buffer[511] = 0xAA;
    disk_dev_t *disk = pieces_disk_new(swap);
    part_rec_t *p = new_partition(&arch_none);
    EXPECT_EQ(1, search_type_0(buffer.data(), disk, p, 0));
    EXPECT_EQ(UP_LINSWAP2, p->upart_type);
    disk->clean(disk);

    const pieces_volume_t md = read_pieces_volume("md-12");
    const std::vector<uint8_t> sb = md.bytes_at(4096, SEARCH_BUFFER_SIZE);
    disk = pieces_disk_new(md);
    reset_partition(p, &arch_none);
    p->part_offset = 4096;
    EXPECT_EQ(1, search_type_0(sb.data(), disk, p, 0));
    EXPECT_EQ(UP_MD1, p->upart_type);
    EXPECT_EQ(0u, p->part_offset);
    reset_partition(p, &arch_none);
    p->part_offset = 2048; // 8 sectors back from here is before the disk
    EXPECT_EQ(0, search_type_0(sb.data(), disk, p, 0));
    EXPECT_EQ(2048u, p->part_offset);
    reset_partition(p, &arch_none);
    p->part_offset = 0; // search_type_8 reads the superblock at +4096
    std::vector<uint8_t> probe_buffer(SEARCH_BUFFER_SIZE);
    EXPECT_EQ(1, search_type_8(probe_buffer.data(), disk, p, 0));
    EXPECT_EQ(0u, p->part_offset);
    free(p);
    disk->clean(disk);
}

// Recognising an ext4 disk of 1 TiB reads the None reader's fixed places and, besides
// them, only the superblock the check reads again.
TEST(UnixProbes, ATerabyteExt4DiskIsRecognisedFromAFewKilobytes)
{
    const pieces_volume_t v = read_pieces_volume("ext4-4k");
    disk_dev_t *disk = pieces_disk_new(v, 1ull << 40);
    testsupport::disk_spy_attach(disk);
    disk->arch = &arch_none;
    part_node_t *list = read_part_none(disk, 0, 0);
    EXPECT_EQ(UP_EXT4, list->part->upart_type);
    uint64_t bytes = 0;
    for (const testsupport::disk_read_t &r : testsupport::disk_spy_reads(disk))
        bytes += r.count;
    // The 0.90 and 1.0 places at the end (4 KiB each), 8 KiB at the start, and the
    // superblock again (1 KiB).
    EXPECT_LE(testsupport::disk_spy_reads(disk).size(), 4u);
    EXPECT_LE(bytes, 8192u + 2 * 4096u + 1024u);
    free_partition_list(list);
    disk->clean(disk);
}

} // namespace
