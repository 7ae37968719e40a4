// The Linux family's recognisers on superblocks the real tools made
// (tests/fixtures/make/60-unix-fs.sh), edited by hand where a test needs a fault.
#include "file_recovery/fs/btrfs/btrfs.h"
#include "file_recovery/fs/ext2/ext2.h"
#include "file_recovery/fs/fs_util.h"
#include "file_recovery/fs/linux_family.h"
#include "file_recovery/fs/luks/luks.h"
#include "file_recovery/fs/lvm/lvm.h"
#include "file_recovery/fs/md/md.h"
#include "file_recovery/fs/reiser/reiser.h"
#include "file_recovery/fs/swap/swap.h"
#include "file_recovery/fs/xfs/xfs.h"
#include "file_recovery/fs/zfs/zfs.h"
#include "file_recovery/partition/fs_types.h"
#include "recogniser_test_util.h"
#include "support/log_capture.h"
#include "support/mem_disk.h"
#include "support/pieces_disk.h"
#include "support/test_disks.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace recogniser_test;
using testsupport::read_pieces_volume;

std::vector<uint8_t> ext4_superblock()
{
    return read_pieces_volume("ext4-4k").bytes_at(1024, 1024);
}

// Each reason test_EXT2 gives, on a copy of mkfs.ext4's superblock with one field
// changed; with a partition the volume must also fit in it.
TEST(Ext2, EachRefusalHasItsCode)
{
    struct Edit {
        int code;
        uint32_t off;
        uint32_t width;
        uint64_t value;
    };
    const Edit edits[] = {
        {EXT2_BAD_MAGIC, EXT2_SB_MAGIC, 2, 0xEF54},
        {EXT2_BAD_FREE_BLOCKS, EXT2_SB_FREE_BLOCKS, 4, 5000},
        {EXT2_BAD_FREE_INODES, EXT2_SB_FREE_INODES, 4, 0xFFFFFFFF},
        {EXT2_BAD_ERRORS, EXT2_SB_ERRORS, 2, 4},
        {EXT2_BAD_STATE, EXT2_SB_STATE, 2, 0x5},
        {EXT2_NO_BLOCKS, EXT2_SB_BLOCKS_COUNT, 4, 0},
        {EXT2_BAD_LOG_BLOCK_SIZE, EXT2_SB_LOG_BLOCK_SIZE, 4, 7},
        {EXT2_BAD_SIZE, EXT2_SB_BLOCKS_PER_GROUP, 4, 0},
    };
    ASSERT_EQ(EXT2_OK, test_EXT2(ext4_superblock().data(), nullptr));
    for (const Edit &e : edits) {
        std::vector<uint8_t> sb = ext4_superblock();
        if (e.code == EXT2_NO_BLOCKS)
            put_le(sb, EXT2_SB_FREE_BLOCKS, 4, 0); // else code 2 comes first
        put_le(sb, e.off, e.width, e.value);
        EXPECT_EQ(e.code, test_EXT2(sb.data(), nullptr)) << "field at " << e.off;
    }
    // 4096 blocks of 4 KiB: a 16 MiB partition holds them, one byte less does not.
    part_rec_t p = record();
    p.part_size = 16 << 20;
    EXPECT_EQ(EXT2_OK, test_EXT2(ext4_superblock().data(), &p));
    EXPECT_EQ(UP_EXT4, p.upart_type);
    p.part_size = (16 << 20) - 1;
    EXPECT_EQ(EXT2_BAD_SIZE, test_EXT2(ext4_superblock().data(), &p));
    // 64-bit counts all ones: the size overflows 64 bits, which fits no partition.
    std::vector<uint8_t> huge = ext4_superblock();
    put_le(huge, EXT2_SB_BLOCKS_COUNT, 4, 0xFFFFFFFF);
    put_le(huge, EXT2_SB_BLOCKS_COUNT_HI, 4, 0xFFFFFFFF);
    EXPECT_EQ(UINT64_MAX, ext2_blocks_count(huge.data()));
    EXPECT_EQ(EXT2_BAD_SIZE, test_EXT2(huge.data(), &p));
    p.part_size = 0;
    EXPECT_EQ(EXT2_OK, test_EXT2(huge.data(), &p));
    MemVolume vol(std::vector<uint8_t>(4096));
    EXPECT_EQ(1, recover_EXT2(vol.disk, huge.data(), &p, 0, 0)) << "a size beyond 64 bits";
    // Without the 64-bit feature the high words are not counted.
    put_le(huge, EXT2_SB_FEATURE_INCOMPAT, 4, 0);
    EXPECT_EQ(0xFFFFFFFFu, ext2_blocks_count(huge.data()));
}

TEST(Ext2, TypedByItsFeatures)
{
    struct Case {
        uint32_t compat, incompat, ro_compat, type;
    };
    const Case cases[] = {{0, 0x200, 0, UP_EXT2},   {0x4, 0x200, 0, UP_EXT3},   {0, 0, 0x8, UP_EXT4},
                          {0, 0x80, 0, UP_EXT4},    {0x4, 0x100, 0, UP_EXT4},   {0, 0x40, 0x3, UP_EXT2}};
    for (const Case &c : cases) {
        std::vector<uint8_t> sb = ext4_superblock();
        put_le(sb, EXT2_SB_FEATURE_COMPAT, 4, c.compat);
        put_le(sb, EXT2_SB_FEATURE_INCOMPAT, 4, c.incompat);
        put_le(sb, EXT2_SB_FEATURE_RO_COMPAT, 4, c.ro_compat);
        part_rec_t p = record();
        ASSERT_EQ(EXT2_OK, test_EXT2(sb.data(), &p));
        EXPECT_EQ(c.type, p.upart_type) << c.compat << " " << c.incompat << " " << c.ro_compat;
    }
}

TEST(Xfs, AnUnknownVersionIsLoggedAndTypedAsTheLast)
{
    testsupport::LogCapture log;
    set_log_mask(LOG_MASK_INITIAL);
    MemVolume vol(read_pieces_volume("xfs-v5").bytes_at(0, 4096));
    part_rec_t p = record();
    ASSERT_EQ(0, check_xfs(vol.disk, &p, 0));
    EXPECT_EQ(UP_XFS4, p.upart_type);
    EXPECT_NE(std::string::npos, log.text().find("Unknown XFS version 5\n"));
    EXPECT_STREQ("XFSV5", p.fs_label);
}

// The logs of sector, block and inode size are shifts; one of 32 or more is refused,
// whatever the field beside it says.
TEST(Xfs, ShiftsFromDiskAreCheckedFirst)
{
    const std::vector<uint8_t> good = read_pieces_volume("xfs-v5").bytes_at(0, 512);
    for (uint32_t log_at : {120u, 121u, 122u}) {
        for (uint8_t shift : {0, 31, 32, 255}) {
            std::vector<uint8_t> sb = good;
            sb[log_at] = shift;
            part_rec_t p = record();
            EXPECT_EQ(1, test_xfs(nullptr, sb.data(), &p, 0)) << log_at << " " << int(shift);
        }
    }
    // Data blocks all ones: the size does not fit in 64 bits.
    std::vector<uint8_t> sb = good;
    memset(sb.data() + 8, 0xFF, 8);
    MemVolume vol(sb);
    part_rec_t p = record();
    EXPECT_EQ(1, recover_xfs(vol.disk, sb.data(), &p, 0, 0));
}

TEST(Reiser, AnOddObjectIdMaximumIsRefused)
{
    const std::vector<uint8_t> good = read_pieces_volume("reiserfs-36").bytes_at(65536, REISER_SUPERBLOCK_AREA);
    part_rec_t p = record();
    ASSERT_EQ(0, test_rfs(nullptr, good.data(), &p, 0));
    std::vector<uint8_t> sb = good;
    put_le(sb, 46, 2, le16_at(sb.data(), 46) | 1);
    EXPECT_EQ(1, test_rfs(nullptr, sb.data(), &p, 0));
    sb = good;
    put_le(sb, 50, 2, 2); // unmounted uncleanly: still ReiserFS, with a word on it
    ASSERT_EQ(0, test_rfs(nullptr, sb.data(), &p, 0));
    set_rfs_info(sb.data(), &p);
    EXPECT_STREQ("ReiserFS 3.6 with standard journal blocksize=4096, need recovery", p.info);
}

// "SWAPSPACE2" ending the first 4 KiB page is a new-format area of 4 KiB pages; the
// old format's size is its bitmap's last usable page.
TEST(Swap, SignaturesAndSizes)
{
    std::vector<uint8_t> area(SWAP_AREA_HEAD);
    memcpy(area.data() + 4086, "SWAPSPACE2", 10);
    put_le(area, 1024, 4, 1);
    put_le(area, 1028, 4, 2047);
    part_rec_t p = record();
    ASSERT_EQ(0, recover_swap(nullptr, area.data(), &p, 0, 0));
    EXPECT_EQ(UP_LINSWAP2, p.upart_type);
    EXPECT_EQ(8ull << 20, p.part_size);
    EXPECT_EQ(0x82u, p.part_type_i386);
    EXPECT_EQ(0, memcmp(&GPT_ENT_TYPE_LINUX_SWAP, &p.part_type_gpt, 16));

    std::vector<uint8_t> old(SWAP_AREA_HEAD);
    memcpy(old.data() + 4086, "SWAP-SPACE", 10);
    old[0] = 0xFE; // pages 1 to 7
    old[2] = 0x05; // pages 16 and 18: the last usable one
    p = record();
    ASSERT_EQ(0, recover_swap(nullptr, old.data(), &p, 0, 0));
    EXPECT_EQ(UP_LINSWAP, p.upart_type);
    EXPECT_EQ(19ull * 4096, p.part_size);
    EXPECT_STREQ("SWAP version 0, pagesize=4096", p.info);

    // 8 KiB pages written big-endian: version and last page read byte-swapped.
    std::vector<uint8_t> be(SWAP_AREA_HEAD);
    memcpy(be.data() + 8182, "SWAPSPACE2", 10);
    put_be(be, 1024, 4, 1);
    put_be(be, 1028, 4, 99);
    p = record();
    ASSERT_EQ(0, recover_swap(nullptr, be.data(), &p, 0, 0));
    EXPECT_EQ(UP_LINSWAP2_8KBE, p.upart_type);
    EXPECT_EQ(100ull * 8192, p.part_size);
    EXPECT_STREQ("SWAP2 version 1, pagesize=8192", p.info);

    // "SWAP" alone is not a signature.
    std::vector<uint8_t> partial(SWAP_AREA_HEAD);
    memcpy(partial.data() + 4086, "SWAP", 4);
    EXPECT_EQ(1, test_swap(partial.data(), &p));
}

// A 1.2 superblock lies 4 KiB into its member and says so (8 sectors); the same
// superblock elsewhere, or saying otherwise, is not a 1.2 member.
TEST(Md, A12SuperblockOnlyAt4KiBWithOffset8)
{
    const testsupport::pieces_volume_t v = read_pieces_volume("md-12");
    MemVolume member(v.bytes_at(0, static_cast<uint32_t>(v.size)));
    part_rec_t p = record(v.size);
    ASSERT_EQ(0, check_MD(member.disk, &p, 0));
    EXPECT_EQ(UP_MD1, p.upart_type);
    EXPECT_STREQ("fixture:md", p.fs_label);

    std::vector<uint8_t> moved(v.size);
    const std::vector<uint8_t> sb = v.bytes_at(4096, 4096);
    memcpy(moved.data(), sb.data(), 4096); // at 0, still saying 8
    MemVolume at_start(moved);
    p = record(v.size);
    EXPECT_EQ(1, check_MD(at_start.disk, &p, 0));
    std::vector<uint8_t> wrong = v.bytes_at(0, static_cast<uint32_t>(v.size));
    put_le(wrong, 4096 + 144, 8, 0); // at 4 KiB, saying 0
    MemVolume said_zero(wrong);
    p = record(v.size);
    EXPECT_EQ(1, check_MD(said_zero.disk, &p, 0));
}

// Members too small to hold the superblocks at their end are not read there (the
// places would wrap below zero).
TEST(Md, SmallMembersAreNotReadPastTheirStart)
{
    MemVolume tiny(std::vector<uint8_t>(8192));
    testsupport::disk_spy_attach(tiny.disk);
    part_rec_t p = record(4096);
    EXPECT_EQ(1, check_MD(tiny.disk, &p, 0));
    for (const testsupport::disk_read_t &r : testsupport::disk_spy_reads(tiny.disk))
        EXPECT_LE(r.offset, 4096u);
    p = record(4096);
    EXPECT_EQ(1, search_MD_end(tiny.disk, &p, 0));
}

// The texts stop at 127 characters however many members or roles a superblock lists.
TEST(Md, FullTextFieldsStayBounded)
{
    std::vector<uint8_t> sb090(MD_SB_BYTES);
    put_le(sb090, 0, 4, MD_SB_MAGIC);
    put_le(sb090, 28, 4, 0xFFFFFFFF);
    for (uint32_t i = 0; i < 27; i++) {
        put_le(sb090, 512 + 128 * i, 4, 4000000000u);
        put_le(sb090, 512 + 128 * i + 4, 4, 4000000000u);
        put_le(sb090, 512 + 128 * i + 8, 4, 4000000000u);
    }
    part_rec_t p = record();
    ASSERT_EQ(0, test_MD(nullptr, sb090.data(), &p, 0));
    set_MD_info(sb090.data(), &p, 0);
    EXPECT_LE(strlen(p.info), 127u);
    EXPECT_EQ(0u, std::string(p.info).rfind("md 0.0.0 L.Endian Raid 4294967295: devices 4000000000(", 0)) << p.info;

    std::vector<uint8_t> sb1(MD_SB_BYTES);
    put_be(sb1, 0, 4, MD_SB_MAGIC);
    put_be(sb1, 4, 4, 1);
    memset(sb1.data() + 32, 'N', 32); // a set name with no end
    put_be(sb1, 220, 4, 384);
    for (uint32_t i = 0; i < 384; i++)
        put_be(sb1, 256 + 2 * i, 2, i % 3 == 0 ? 0xFFFE : 65000);
    p = record();
    ASSERT_EQ(0, test_MD_be(nullptr, sb1.data(), &p, 0));
    set_MD_info(sb1.data(), &p, 0);
    EXPECT_LE(strlen(p.info), 127u);
    EXPECT_EQ(32u, strlen(p.fs_label));
    EXPECT_EQ(0u, std::string(p.info).rfind("md 1.x B.Endian Raid 0 - Array Slot : 0 (failed, 65000, 65000, failed", 0))
        << p.info;
}

TEST(Luks, Version2HasNoSizeFromItsSalt)
{
    for (const char *name : {"luks1", "luks2"}) {
        const std::vector<uint8_t> header = read_pieces_volume(name).bytes_at(0, 512);
        MemVolume vol(std::vector<uint8_t>(4096));
        part_rec_t p = record();
        ASSERT_EQ(0, recover_LUKS(vol.disk, header.data(), &p, 0, 0));
        if (strcmp(name, "luks1") == 0) {
            EXPECT_EQ(4096u * 512, p.part_size);
            EXPECT_STREQ("LUKS 1", p.info);
        } else {
            EXPECT_EQ(0u, p.part_size);
            EXPECT_STREQ("LUKS 2 (Data size unknown)", p.info);
        }
        EXPECT_EQ(0, memcmp(p.part_guid.bytes, "6c756b73-0000-40", 16));
        EXPECT_EQ(0, recover_LUKS(vol.disk, header.data(), nullptr, 0, 0));
    }
}

// The primary superblock of a btrfs volume inside a partition is no backup.
TEST(Btrfs, ThePrimaryCopyOfAVolumeInAPartitionIsNoBackup)
{
    const testsupport::pieces_volume_t v = read_pieces_volume("btrfs-mixed");
    std::vector<uint8_t> disk_bytes((1 << 20) + 196608);
    const std::vector<uint8_t> head = v.bytes_at(0, 196608);
    memcpy(disk_bytes.data() + (1 << 20), head.data(), head.size());
    MemVolume vol(disk_bytes);
    part_rec_t p = record(v.size);
    p.part_offset = 1 << 20;
    ASSERT_EQ(0, check_btrfs(vol.disk, &p, 0));
    EXPECT_STREQ("btrfs blocksize=4096", p.info);
    std::vector<uint8_t> copy = v.bytes_at(65536, 4096);
    put_le(copy, 48, 8, 64ull << 20); // the copy at 64 MiB
    ASSERT_EQ(0, recover_btrfs(vol.disk, copy.data(), &p, 0, 0));
    EXPECT_STREQ("btrfs blocksize=4096 Backup superblock", p.info);
}

// LVM1 by its published layout, and the group name measured inside its field.
TEST(Lvm, Lvm1HeaderAndItsLimits)
{
    std::vector<uint8_t> pv(1024);
    memcpy(pv.data(), "HM", 2);
    put_le(pv, 2, 2, 2);
    put_le(pv, 40, 4, 4000); // extent area
    memcpy(pv.data() + 44, "0123456789abcdefUUID", 20);
    memcpy(pv.data() + 172, "vg0", 3);
    put_le(pv, 436, 4, 1);
    put_le(pv, 440, 4, 2);
    put_le(pv, 444, 4, 20480);
    put_le(pv, 452, 4, 8192);
    put_le(pv, 456, 4, 900);
    put_le(pv, 460, 4, 10);
    MemVolume vol(pv);
    part_rec_t p = record();
    ASSERT_EQ(0, recover_LVM(vol.disk, pv.data(), &p, 0, 0));
    EXPECT_EQ(UP_LVM, p.upart_type);
    EXPECT_EQ(20480ull * 512, p.part_size);
    EXPECT_EQ(0x8Eu, p.part_type_i386);
    EXPECT_EQ(0, memcmp(p.part_guid.bytes, "0123456789abcdef", 16));
    p = record();
    ASSERT_EQ(0, check_LVM(vol.disk, &p, 0));
    EXPECT_STREQ("LVM", p.info);

    struct Edit {
        uint32_t off, value;
    };
    for (Edit e : {Edit{444, 0x80000001u}, Edit{436, 2}, Edit{440, 1}, Edit{448, 257}, Edit{452, 24},
                   Edit{452, 0x2000010}, Edit{456, 1001}, Edit{460, 901}}) {
        std::vector<uint8_t> bad = pv;
        put_le(bad, e.off, 4, e.value);
        EXPECT_EQ(1, test_LVM(vol.disk, bad.data(), &p, 0)) << e.off;
    }
    std::vector<uint8_t> long_name = pv;
    memset(long_name.data() + 172, 'g', 1024 - 172); // no end inside the buffer
    EXPECT_EQ(1, test_LVM(vol.disk, long_name.data(), &p, 0));
}

// With verbose on, each reader logs where it found its marker (its partition's C/H/S).
TEST(LinuxFamily, MarkersAreLoggedWhereFound)
{
    struct Case {
        const char *volume;
        uint32_t bytes;
        int (*check)(disk_dev_t *, part_rec_t *, int);
        const char *line;
    };
    const Case cases[] = {
        {"lvm2", 4096, check_LVM2, "\nLVM2 magic value at 0/0/1\n"},
        {"md-12", 8192, check_MD, "\nRaid magic value at 0/0/1\n"},
        {"reiserfs-36", 65536 + REISER_SUPERBLOCK_AREA, check_rfs, "\nReiserFS Marker at 0/0/1\n"},
    };
    for (const Case &c : cases) {
        testsupport::LogCapture log;
        set_log_mask(LOG_MASK_INITIAL);
        MemVolume vol(read_pieces_volume(c.volume).bytes_at(0, c.bytes));
        part_rec_t p = record(c.bytes);
        ASSERT_EQ(0, c.check(vol.disk, &p, 1)) << c.volume;
        EXPECT_NE(std::string::npos, log.text().find(c.line)) << c.volume << ":\n" << log.text();
    }
}

TEST(Zfs, LabelHeaderAndTestOnly)
{
    std::vector<uint8_t> header(512);
    put_le(header, 0, 4, 0xB007B10C);
    put_le(header, 4, 4, 757);
    put_le(header, 8, 4, 5000);
    put_le(header, 16, 8, 1ull << 30);
    std::vector<uint8_t> bytes(8192 + 512);
    memcpy(bytes.data() + 8192, header.data(), 512);
    MemVolume vol(bytes);
    part_rec_t p = record();
    ASSERT_EQ(0, check_ZFS(vol.disk, &p, 0));
    EXPECT_STREQ("ZFS 5000 (Data size unknown)", p.info);
    ASSERT_EQ(0, recover_ZFS(vol.disk, header.data(), &p, 0, 0));
    EXPECT_EQ(1ull << 30, p.part_size);
    EXPECT_EQ(0, memcmp(&GPT_ENT_TYPE_SOLARIS_USR, &p.part_type_gpt, 16));
    EXPECT_EQ(0, recover_ZFS(vol.disk, header.data(), nullptr, 0, 0));
}

// The family's order: the first recogniser that knows the volume types it.
TEST(LinuxFamily, TriesEachInTurn)
{
    for (const char *name : {"jfs", "reiserfs-36", "ext3-4k", "cramfs", "xfs-v4", "luks1", "btrfs-mixed", "gfs2"}) {
        const testsupport::pieces_volume_t v = read_pieces_volume(name);
        disk_dev_t *disk = testsupport::pieces_disk_new(v);
        part_rec_t p = record(v.size);
        EXPECT_EQ(0, check_linux_family(disk, &p, 0)) << name;
        EXPECT_NE(UP_UNK, p.upart_type) << name;
        disk->clean(disk);
    }
    MemVolume empty(std::vector<uint8_t>(1 << 17));
    part_rec_t p = record(1 << 17);
    EXPECT_EQ(1, check_linux_family(empty.disk, &p, 0));
    EXPECT_EQ(UP_UNK, p.upart_type);
}

} // namespace
