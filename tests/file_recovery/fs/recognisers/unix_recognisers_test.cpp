// The Unix, Apple and other recognisers on structures built by their published
// layouts (no maker of these is packaged here), and hostile copies of them.
#include "file_recovery/fs/befs/befs.h"
#include "file_recovery/fs/bsd/bsd.h"
#include "file_recovery/fs/fs_util.h"
#include "file_recovery/fs/hfs/hfs.h"
#include "file_recovery/fs/hpfs/hpfs.h"
#include "file_recovery/fs/iso/iso.h"
#include "file_recovery/fs/netware/netware.h"
#include "file_recovery/fs/sun/sun.h"
#include "file_recovery/fs/sysv/sysv.h"
#include "file_recovery/fs/ufs/ufs.h"
#include "file_recovery/fs/vmfs/vmfs.h"
#include "file_recovery/fs/wbfs/wbfs.h"
#include "file_recovery/partition/fs_types.h"
#include "recogniser_test_util.h"
#include "support/log_capture.h"
#include "support/pieces_disk.h"

#include <gtest/gtest.h>

namespace {

using namespace recogniser_test;

bool same_guid(const guid_t &a, const guid_t &b)
{
    return memcmp(a.bytes, b.bytes, 16) == 0;
}

std::vector<uint8_t> ufs_superblock(bool ufs2, bool big_endian, const char *mount)
{
    std::vector<uint8_t> sb(UFS_SUPERBLOCK_AREA);
    // put_le and put_be share one signature, so a plain function pointer picks the byte order once
    // and every field below follows it.
    auto put = big_endian ? put_be : put_le;
    put(sb, 1372, 4, ufs2 ? 0x19540119 : 0x00011954);
    put(sb, 36, 4, 100000);
    put(sb, 52, 4, 2048);
    // Filling this field on UFS 1 as well shows where the UFS 1 size comes from: the table expects
    // 100000 × 2048, the value at 36 times the value at 52, and nothing built from this value.
    put(sb, 1080, 8, ufs2 ? 300000 : 0xFFFFFFFFFFFFull); // a UFS 1 volume leaves it alone
    put_text(sb, 212, mount);
    return sb;
}

// Type, size and Sun type code of each kind, from the published superblock layout.
TEST(Ufs, KindsSizesAndTypeCodesByMountPoint)
{
    // Each row pairs a version, a byte order and a mount point with the expected type, size in
    // bytes, Sun code, GPT type and info text.
    struct Case {
        bool ufs2, big_endian;
        const char *mount;
        uint32_t type;
        uint64_t size;
        uint32_t sun;
        const guid_t *gpt;
        const char *info;
    };
    // "/" and "/data" both expect Sun code 2 but different GPT types. The sizes trace to 100000 ×
    // 2048 = 204,800,000 bytes for UFS 1 and 300000 × 2048 = 614,400,000 bytes for UFS 2.
    const Case cases[] = {
        {false, false, "/var", UP_UFS_LE, 100000ull * 2048, 7, &GPT_ENT_TYPE_SOLARIS_VAR, "UFS1 blocksize=2048"},
        {false, false, "/data", UP_UFS_LE, 100000ull * 2048, 2, &GPT_ENT_TYPE_SOLARIS_HOME, "UFS1 blocksize=2048"},
        {false, true, "/", UP_UFS, 100000ull * 2048, 2, &GPT_ENT_TYPE_SOLARIS_ROOT, "UFS1 blocksize=2048"},
        {true, false, "/usr", UP_UFS2_LE, 300000ull * 2048, 4, &GPT_ENT_TYPE_SOLARIS_USR, "UFS2 blocksize=2048"},
        {true, true, "/export/home", UP_UFS2, 300000ull * 2048, 8, &GPT_ENT_TYPE_SOLARIS_HOME, "UFS2 blocksize=2048"},
    };
    for (const Case &c : cases) {
        const std::vector<uint8_t> sb = ufs_superblock(c.ufs2, c.big_endian, c.mount);
        part_rec_t p = record();
        // A null disk works here because recover_ufs is given the superblock bytes directly; 0
        // means recognised and 1 means refused.
        ASSERT_EQ(0, recover_ufs(nullptr, sb.data(), &p, 0, 0)) << c.mount;
        EXPECT_EQ(c.type, p.upart_type) << c.mount;
        EXPECT_EQ(c.size, p.part_size) << c.mount;
        EXPECT_EQ(c.sun, p.part_type_sun) << c.mount;
        EXPECT_TRUE(same_guid(*c.gpt, p.part_type_gpt)) << c.mount;
        EXPECT_STREQ(c.info, p.info);
        EXPECT_STREQ(c.mount, p.fs_label);
    }
    // UFS 2 keeps its superblock 64 KiB in; the check finds it there too.
    const std::vector<uint8_t> sb = ufs_superblock(true, false, "/usr");
    // 65536 zero bytes come first, so the superblock can only be found at the 64 KiB place,
    // through the disk that check_ufs reads.
    std::vector<uint8_t> volume(65536 + UFS_SUPERBLOCK_AREA);
    memcpy(volume.data() + 65536, sb.data(), sb.size());
    MemVolume vol(volume);
    part_rec_t p = record(volume.size());
    ASSERT_EQ(0, check_ufs(vol.disk, &p, 0));
    EXPECT_EQ(UP_UFS2_LE, p.upart_type);
}

TEST(Ufs, HostileFieldsAreRefusedOrBounded)
{
    std::vector<uint8_t> sb = ufs_superblock(true, true, "/");
    // 2^64 − 1 fragments of 2048 bytes cannot be counted in 64 bits, so the call is expected to
    // refuse rather than return a wrapped size.
    put_be(sb, 1080, 8, UINT64_MAX); // fragments beyond 64 bits of bytes
    part_rec_t p = record();
    EXPECT_EQ(1, recover_ufs(nullptr, sb.data(), &p, 0, 0));
    sb = ufs_superblock(false, false, "");
    put_le(sb, 52, 4, 8192); // no such fragment size
    EXPECT_EQ(1, test_ufs(nullptr, sb.data(), &p, 0));
    sb = ufs_superblock(false, false, "");
    // 512 bytes of 'm' run past where a mount point would end. The label is expected to stop at
    // 127 characters, so fs_label stays terminated.
    memset(sb.data() + 212, 'm', 512); // a mount point without an end
    ASSERT_EQ(0, recover_ufs(nullptr, sb.data(), &p, 0, 0));
    EXPECT_EQ(127u, strlen(p.fs_label));
}

// A FreeBSD label (8 slots) or OpenBSD label (16 slots) at +512 with its checksum.
std::vector<uint8_t> bsd_label(unsigned slots, bool good_checksum)
{
    std::vector<uint8_t> volume(1024);
    std::vector<uint8_t> label(512);
    // The magic is written twice, at 0 and at 132, and the pack name is placed at 24.
    put_le(label, 0, 4, BSD_DISKMAGIC);
    put_le(label, 132, 4, BSD_DISKMAGIC);
    put_text(label, 24, "packname");
    // The slot count at 138 decides how far the checksum runs. The slots are 16 bytes each,
    // starting at 148.
    put_le(label, 138, 2, slots);
    // a: 2048 sectors from 63; c: the whole slice from 63 (the same start: a wins).
    put_le(label, 148, 4, 2048);
    // In each slot the size is at +0, the start at +4 and a type byte at +12.
    put_le(label, 152, 4, 63);
    label[148 + 12] = 7;
    put_le(label, 148 + 32, 4, 20000);
    put_le(label, 148 + 32 + 4, 4, 63);
    label[148 + 32 + 12] = 7;
    // b: swap after a.
    put_le(label, 148 + 16, 4, 4096);
    put_le(label, 148 + 16 + 4, 4, 63 + 2048);
    label[148 + 16 + 12] = 1;
    // The checksum field at 136 is still zero while the words are XORed, so storing x there makes
    // the whole range XOR to zero. The range is 148 + 16 × 8 = 276 bytes for 8 slots and 404 bytes
    // for 16.
    uint16_t x = 0;
    for (uint32_t off = 0; off < 148 + 16 * slots; off += 2)
        x ^= le16_at(label.data(), off);
    // A bad label differs from a good one only in bit 0 of the checksum, which is the 0001 that
    // the logged message reports.
    put_le(label, 136, 2, good_checksum ? x : x ^ 1);
    memcpy(volume.data() + 512, label.data(), 512);
    return volume;
}

TEST(Bsd, ChecksumSlotsAndSize)
{
    for (unsigned slots : {8u, 16u}) {
        MemVolume vol(bsd_label(slots, true));
        part_rec_t p = record();
        ASSERT_EQ(0, check_BSD(vol.disk, &p, 0, slots));
        EXPECT_EQ(slots == 16 ? UP_OPENBSD : UP_FREEBSD, p.upart_type);
        EXPECT_STREQ("packname", p.fs_label);
        p = record();
        // The temporary label lives until the end of this full expression, so its data pointer
        // stays valid for the whole call.
        ASSERT_EQ(0, recover_BSD(vol.disk, bsd_label(slots, true).data() + 512, &p, 0, 0));
        EXPECT_EQ(slots == 16 ? 0xA6u : 0xA5u, p.part_type_i386);
        // The size runs to the end of the slot that starts last. That is b, at 63 + 2048 = 2111,
        // with 4096 sectors: (2111 + 4096 − 1) × 512 = 3,177,472 bytes.
        EXPECT_EQ((63ull + 2048 + 4096 - 1) * 512, p.part_size); // b starts last
        // A candidate past the slot's end gives no size, not a wrapped one.
        p = record();
        // A candidate at 1 GiB lies past the end computed from the label, so a size taken from
        // that end would wrap.
        p.part_offset = 1ull << 30;
        ASSERT_EQ(0, recover_BSD(vol.disk, bsd_label(slots, true).data() + 512, &p, 0, 0));
        EXPECT_EQ(0u, p.part_size);
    }
    // A FreeBSD check refuses a label of 16 slots.
    MemVolume open_bsd(bsd_label(16, true));
    part_rec_t p = record();
    EXPECT_EQ(1, check_BSD(open_bsd.disk, &p, 0, 8));

    // The log is captured and the initial log mask is set before the bad label is checked, so that
    // the checksum message can be looked for in the captured text.
    testsupport::LogCapture log;
    set_log_mask(LOG_MASK_INITIAL);
    MemVolume bad(bsd_label(8, false));
    EXPECT_EQ(1, check_BSD(bad.disk, &p, 0, 8));
    EXPECT_NE(std::string::npos, log.text().find("Bad CRC! CRC must be xor'd by 0001\n"));
}

// Builds a master directory block at 1024 that starts with "BD". Its big-endian block count is at
// 18 and its block size at 20, with the fixed values 16 at 28 and 10 at 34. The name length byte
// at 36 is followed by 63 'V' bytes, whatever that length says.
std::vector<uint8_t> hfs_volume(uint16_t blocks, uint32_t block_size, uint8_t name_len)
{
    std::vector<uint8_t> volume(2048);
    std::vector<uint8_t> mdb(512);
    put_text(mdb, 0, "BD");
    put_be(mdb, 18, 2, blocks);
    put_be(mdb, 20, 4, block_size);
    put_be(mdb, 28, 2, 16);
    put_be(mdb, 34, 2, 10);
    mdb[36] = name_len;
    memset(mdb.data() + 37, 'V', 63);
    memcpy(volume.data() + 1024, mdb.data(), 512);
    return volume;
}

TEST(Hfs, SizeLimitAndNameLength)
{
    MemVolume vol(hfs_volume(4000, 4096, 200));
    part_rec_t p = record();
    ASSERT_EQ(0, check_HFS(vol.disk, &p, 0));
    EXPECT_STREQ("HFS blocksize=4096", p.info);
    // The length byte says 200, more than the 63 name bytes written, and the label is expected to
    // be cut to 27 characters.
    EXPECT_EQ(27u, strlen(p.fs_label));
    p = record();
    ASSERT_EQ(0, recover_HFS(vol.disk, hfs_volume(4000, 4096, 3).data() + 1024, &p, 0, 0));
    // 4000 × 4096 + 16 × 512 + 1024 = 16,384,000 + 8192 + 1024 = 16,393,216 bytes.
    EXPECT_EQ(4000ull * 4096 + 16 * 512 + 1024, p.part_size);
    EXPECT_EQ(0xAFu, p.part_type_mac);
    EXPECT_TRUE(same_guid(GPT_ENT_TYPE_HFS, p.part_type_gpt));
    // 65535 blocks of 2 GiB: more than the format can hold.
    MemVolume huge(hfs_volume(65535, 0x80000000u, 3));
    EXPECT_EQ(1, check_HFS(huge.disk, &p, 0));
}

// An HFS+ header at +1 KiB and its copy 1 KiB before the end.
std::vector<uint8_t> hfsp_volume(bool with_backup)
{
    // Builds a header "H+" with 4 at offset 2, block size 4096 at 40, 256 at 44 and 200 at 48. 256
    // blocks × 4096 bytes = 1 MiB, the volume's own length, which recover_HFSP later reports as
    // the size.
    std::vector<uint8_t> vh(512);
    put_text(vh, 0, "H+");
    put_be(vh, 2, 2, 4);
    put_be(vh, 40, 4, 4096);
    put_be(vh, 44, 4, 256);
    put_be(vh, 48, 4, 200);
    std::vector<uint8_t> volume(1 << 20);
    memcpy(volume.data() + 1024, vh.data(), 512);
    if (with_backup)
        memcpy(volume.data() + volume.size() - 1024, vh.data(), 512);
    return volume;
}

TEST(Hfsp, BackupHeaderAndItsPlace)
{
    MemVolume vol(hfsp_volume(true));
    // The record's size places the copy's expected spot at 1 MiB − 1024, where hfsp_volume writes
    // it.
    part_rec_t p = record(1 << 20);
    ASSERT_EQ(0, check_HFSP(vol.disk, &p, 0));
    EXPECT_STREQ("HFS+ blocksize=4096 + Backup", p.info);
    MemVolume lone(hfsp_volume(false));
    p = record(1 << 20);
    ASSERT_EQ(0, check_HFSP(lone.disk, &p, 0));
    EXPECT_STREQ("HFS+ blocksize=4096", p.info);
    // With only 512 bytes in the record, 512 − 1024 would fall before the start.
    p = record(512); // no room for a copy: not read
    ASSERT_EQ(0, check_HFSP(lone.disk, &p, 0));
    EXPECT_STREQ("HFS+ blocksize=4096", p.info);

    // The copy found where it lies moves the candidate back to the volume's start;
    // one that would put the start before the disk is not taken.
    const std::vector<uint8_t> bytes = hfsp_volume(true);
    p = record();
    p.part_offset = (1 << 20) - 1024;
    // The last argument 1 passes the copy's bytes. The offset moves back by 1 MiB − 1024 to 0, and
    // the size becomes 256 × 4096.
    ASSERT_EQ(0, recover_HFSP(vol.disk, bytes.data() + p.part_offset, &p, 0, 1));
    EXPECT_EQ(0u, p.part_offset);
    EXPECT_EQ(1u << 20, p.part_size);
    p = record();
    // From 1 MiB − 2048, the same move back would land 1024 bytes before the disk. So the call
    // returns 1 and leaves the offset as it was.
    p.part_offset = (1 << 20) - 2048;
    EXPECT_EQ(1, recover_HFSP(vol.disk, bytes.data() + (1 << 20) - 1024, &p, 0, 1));
    EXPECT_EQ((1u << 20) - 2048, p.part_offset);
}

// Places one 512-byte sector at offset 512 of a zeroed 1 KiB volume.
std::vector<uint8_t> sector_at_512(const std::vector<uint8_t> &sector)
{
    std::vector<uint8_t> volume(1024);
    memcpy(volume.data() + 512, sector.data(), 512);
    return volume;
}

TEST(Sysv, BothByteOrdersAndTheBlockShift)
{
    for (bool big_endian : {false, true}) {
        std::vector<uint8_t> sb(512);
        auto put = big_endian ? put_be : put_le;
        // The magic is at 504 and the type at 508. Type 2 gives blocks of 1024 bytes, so 1000
        // blocks (from offset 4) make 1,024,000 bytes.
        put(sb, 504, 4, 0xFD187E20);
        put(sb, 508, 4, 2);
        put(sb, 4, 4, 1000);
        // Eight bytes of text are written but the label is expected as "fsname", so only the first
        // six are taken.
        put_text(sb, 438, "fsnameXX");
        MemVolume vol(sector_at_512(sb));
        part_rec_t p = record();
        ASSERT_EQ(0, check_sysv(vol.disk, &p, 0));
        EXPECT_STREQ("SysV4", p.info);
        EXPECT_STREQ("fsname", p.fs_label);
        p = record();
        ASSERT_EQ(0, recover_sysv(vol.disk, sb.data(), &p, 0, 0));
        EXPECT_EQ(1000u * 1024, p.part_size);
        EXPECT_EQ(0x63u, p.part_type_i386);
        // Only sb changes here: recover_sysv reads the buffer, while vol keeps the earlier copy.
        // Types 0, 56 and 0xFFFFFFFF are all refused.
        for (uint32_t type : {0u, 56u, 0xFFFFFFFFu}) {
            put(sb, 508, 4, type);
            EXPECT_EQ(1, recover_sysv(vol.disk, sb.data(), &p, 0, 0)) << type;
        }
    }
}

TEST(Sun, LabelSizedBySlotTwo)
{
    std::vector<uint8_t> label(512);
    put_le(label, 12, 4, 0x600DDEEE);
    put_le(label, 28, 2, 512);
    // Slot entries are 12 bytes from 72. Slot 2 gets tag 5 and its sector count at +8, so the size
    // is 409600 × 512 = 209,715,200 bytes.
    put_le(label, 72 + 2 * 12, 2, 5); // slot 2: the whole disk
    put_le(label, 72 + 2 * 12 + 8, 4, 409600);
    put_le(label, 508, 2, 0xDABE);
    MemVolume vol(sector_at_512(label));
    part_rec_t p = record();
    // A stale info text is expected to be cleared by the check.
    strcpy(p.info, "stale");
    ASSERT_EQ(0, check_sun_i386(vol.disk, &p, 1));
    EXPECT_EQ(UP_SUN, p.upart_type);
    EXPECT_STREQ("", p.info);
    ASSERT_EQ(0, recover_sun_i386(vol.disk, label.data(), &p, 0, 0));
    EXPECT_EQ(409600ull * 512, p.part_size);
    EXPECT_EQ(0xBFu, p.part_type_i386);
    EXPECT_TRUE(same_guid(GPT_ENT_TYPE_SOLARIS_ROOT, p.part_type_gpt));
}

TEST(Hpfs, BootSectorAndItsSize)
{
    std::vector<uint8_t> bs(512);
    put_text(bs, 3, "IBM 10.2");
    put_le(bs, 11, 2, 512);
    // The size is the sector count at 32 times the 512 at 11: 204800 × 512 = 104,857,600 bytes.
    put_le(bs, 32, 4, 204800);
    bs[510] = 0x55;
    bs[511] = 0xAA;
    MemVolume vol(bs);
    part_rec_t p = record();
    ASSERT_EQ(0, check_HPFS(vol.disk, &p, 0));
    EXPECT_EQ(UP_HPFS, p.upart_type);
    EXPECT_EQ(204800ull * 512, p.part_size);
    ASSERT_EQ(0, recover_HPFS(vol.disk, bs.data(), &p, 0, 0));
    EXPECT_EQ(0x07u, p.part_type_i386);
    // Without the 0x55 0xAA end marker the boot sector is refused.
    bs[510] = 0;
    EXPECT_EQ(1, test_HPFS(vol.disk, bs.data(), &p, 0));
}

TEST(Befs, ShiftAndSizeFromDisk)
{
    std::vector<uint8_t> sb(512);
    put_text(sb, 0, "Haiku volume");
    put_le(sb, 32, 4, BEFS_MAGIC1);
    // A block shift of 11 gives the 2048-byte blocks named in info, and 50000 << 11 = 102,400,000
    // bytes.
    put_le(sb, 44, 4, 11);
    put_le(sb, 48, 8, 50000);
    put_le(sb, 68, 4, 0xDD121031);
    put_le(sb, 112, 4, 0x15B6830E);
    MemVolume vol(sector_at_512(sb));
    part_rec_t p = record();
    ASSERT_EQ(0, check_BeFS(vol.disk, &p, 0));
    EXPECT_STREQ("BeFS blocksize=2048", p.info);
    EXPECT_STREQ("Haiku volume", p.fs_label);
    ASSERT_EQ(0, recover_BeFS(vol.disk, sb.data(), &p, 0, 0));
    EXPECT_EQ(50000ull << 11, p.part_size);
    EXPECT_EQ(0xEBu, p.part_type_i386);
    // Shifts of 32 and above are refused. Shift 31 passes that test, but a block count of 2^64 − 1
    // shifted by it overflows, so it is refused as well.
    for (uint32_t shift : {32u, 255u}) {
        put_le(sb, 44, 4, shift);
        EXPECT_EQ(1, recover_BeFS(vol.disk, sb.data(), &p, 0, 0)) << shift;
    }
    put_le(sb, 44, 4, 31);
    put_le(sb, 48, 8, UINT64_MAX);
    EXPECT_EQ(1, recover_BeFS(vol.disk, sb.data(), &p, 0, 0));
}

TEST(Vmfs, RecognisedOnlyWhenItsKilobyteCanBeRead)
{
    std::vector<uint8_t> header(VMFS_HEADER_SIZE);
    put_le(header, 0, 4, VMFS_MAGIC);
    put_le(header, 4, 4, 5);
    // The 8-byte size at 512 makes the header need its whole kilobyte: 1 << 32 = 4,294,967,296
    // bytes.
    put_le(header, 512, 8, 1ull << 32);
    std::vector<uint8_t> volume(VMFS_HEADER_OFFSET + VMFS_HEADER_SIZE);
    memcpy(volume.data() + VMFS_HEADER_OFFSET, header.data(), header.size());
    MemVolume vol(volume);
    part_rec_t p = record();
    ASSERT_EQ(0, check_VMFS(vol.disk, &p, 0));
    EXPECT_STREQ("VMFS 5", p.info);
    ASSERT_EQ(0, recover_VMFS(vol.disk, header.data(), &p, 0, 0));
    EXPECT_EQ(1ull << 32, p.part_size);
    volume.resize(VMFS_HEADER_OFFSET + 512); // the disk ends half way through
    MemVolume cut(volume);
    p = record();
    EXPECT_EQ(1, check_VMFS(cut.disk, &p, 0));
    // Version 21 is refused, while version 5 is accepted.
    put_le(header, 4, 4, 21);
    EXPECT_EQ(1, recover_VMFS(vol.disk, header.data(), &p, 0, 0));
}

TEST(Wbfs, SizeShiftChecked)
{
    std::vector<uint8_t> head(WBFS_HEAD_SIZE);
    put_text(head, 0, "WBFS");
    put_be(head, 4, 4, 1000);
    // The shift byte at 8 applies to the big-endian count at 4: 1000 << 9 = 512,000 bytes.
    head[8] = 9;
    MemVolume vol(head);
    part_rec_t p = record();
    ASSERT_EQ(0, check_WBFS(vol.disk, &p, 0));
    EXPECT_STREQ("WBFS", p.info);
    ASSERT_EQ(0, recover_WBFS(vol.disk, head.data(), &p, 0, 0));
    EXPECT_EQ(512000u, p.part_size);
    for (uint8_t shift : {64, 255}) {
        head[8] = shift;
        EXPECT_EQ(1, recover_WBFS(vol.disk, head.data(), &p, 0, 0)) << int(shift);
    }
    head[8] = 60; // 1000 << 60 does not fit in 64 bits
    EXPECT_EQ(1, recover_WBFS(vol.disk, head.data(), &p, 0, 0));
    // Shift 0 is accepted, giving a size of 1000 bytes.
    head[8] = 0;
    EXPECT_EQ(0, recover_WBFS(vol.disk, head.data(), &p, 0, 0));
}

TEST(Iso, DifferingCopiesGiveNoSize)
{
    std::vector<uint8_t> pvd = testsupport::read_pieces_volume("iso").bytes_at(ISO_DESCRIPTOR_OFFSET, 2048);
    part_rec_t p = record();
    ASSERT_EQ(0, recover_ISO(nullptr, pvd.data(), &p, 0, 0));
    EXPECT_STREQ("ISO9660 blocksize=2048", p.info);
    EXPECT_STREQ("ISOVOL", p.fs_label);
    EXPECT_NE(0u, p.part_size);
    // Adding one to the big-endian word at 84 makes it differ from its other copy, so the size is
    // dropped and info falls back to "ISO".
    put_be(pvd, 84, 4, be32_at(pvd.data(), 84) + 1);
    p = record();
    ASSERT_EQ(0, recover_ISO(nullptr, pvd.data(), &p, 0, 0));
    EXPECT_STREQ("ISO", p.info);
    EXPECT_EQ(0u, p.part_size);
}

TEST(Netware, MarkerAndSize)
{
    std::vector<uint8_t> sector(512);
    put_text(sector, 1, "Nw_PaRtItIoN");
    // The count at 20 is in 512-byte sectors: 4096 × 512 = 2,097,152 bytes.
    put_le(sector, 20, 4, 4096);
    MemVolume vol(sector);
    part_rec_t p = record();
    ASSERT_EQ(0, check_netware(vol.disk, &p, 0));
    EXPECT_EQ(UP_NETWARE, p.upart_type);
    ASSERT_EQ(0, recover_netware(vol.disk, sector.data(), &p, 0, 0));
    EXPECT_EQ(4096u * 512, p.part_size);
    EXPECT_EQ(0x65u, p.part_type_i386);
}

} // namespace
