/*
 * Probes that look at one fixed distance past the candidate start in part_offset and try each
 * format's recogniser in a set order, returning 1 at the first that accepts. search_type_0, _1 and
 * _2 only inspect the caller's 8 KiB buffer from offsets 0, 512 and 1024. The others first read a
 * block into that buffer and return -1 when the read fails. The two MD cases work out the member
 * start from the superblock and overwrite part_offset after the recogniser succeeds.
 */
#include "file_recovery/tables/search_probes.h"

#include "file_recovery/disk/log.h"
#include "file_recovery/fs/befs/befs.h"
#include "file_recovery/fs/bsd/bsd.h"
#include "file_recovery/fs/btrfs/btrfs.h"
#include "file_recovery/fs/cramfs/cramfs.h"
#include "file_recovery/fs/exfat/exfat.h"
#include "file_recovery/fs/ext2/ext2.h"
#include "file_recovery/fs/fat/fat.h"
#include "file_recovery/fs/fs_util.h"
#include "file_recovery/fs/gfs2/gfs2.h"
#include "file_recovery/fs/hfs/hfs.h"
#include "file_recovery/fs/hpfs/hpfs.h"
#include "file_recovery/fs/jfs/jfs.h"
#include "file_recovery/fs/luks/luks.h"
#include "file_recovery/fs/lvm/lvm.h"
#include "file_recovery/fs/md/md.h"
#include "file_recovery/fs/netware/netware.h"
#include "file_recovery/fs/ntfs/ntfs.h"
#include "file_recovery/fs/reiser/reiser.h"
#include "file_recovery/fs/sun/sun.h"
#include "file_recovery/fs/swap/swap.h"
#include "file_recovery/fs/sysv/sysv.h"
#include "file_recovery/fs/ufs/ufs.h"
#include "file_recovery/fs/vmfs/vmfs.h"
#include "file_recovery/fs/wbfs/wbfs.h"
#include "file_recovery/fs/xfs/xfs.h"
#include "file_recovery/fs/zfs/zfs.h"
#include "file_recovery/partition/fs_types.h"
#include "file_recovery/tables/part_tables.h"

#include <cinttypes>
#include <cstring>

static void log_probe(int verbose, const char *name, const disk_dev_t *disk, const part_rec_t *partition)
{
    // Traces only at verbose above 2, showing the candidate as part_offset divided by sector_size.
    if (verbose > 2)
        log_message(LOG_LEVEL_TRACE, "%s lba=%" PRIu64 "\n", name, partition->part_offset / disk->sector_size);
}

// An MD 1.x member's start: its superblock, found at sb_place, says how many sectors
// into the member it lies. False when that start would lie before the disk's first byte.
static bool md_member_start(const uint8_t *sb, uint64_t sb_place, uint64_t *start)
{
    // own counts 512-byte sectors from the member start to the superblock. Refusing it when it
    // exceeds sb_place/512 keeps the unsigned subtraction from wrapping. Example: sb_place 8192
    // allows own up to 16; own 16 gives start 0, and own 17 fails.
    const uint64_t own = le64_at(sb, 144);
    if (own > sb_place / 512)
        return false;
    *start = sb_place - own * 512;
    return true;
}

int search_type_0(const uint8_t *buffer, disk_dev_t *disk, part_rec_t *partition, int verbose)
{
    log_probe(verbose, "search_type_0", disk, partition);
    // The boot signature gates the FAT, exFAT, HPFS, OS2MB, NTFS and Intel logical tests. Order
    // matters, since the first recogniser that accepts decides the type.
    const bool signed_sector = has_boot_signature(buffer);
    if ((text_at(buffer, 4086, "SWAP") || text_at(buffer, 8182, "SWAP")) &&
        recover_swap(disk, buffer, partition, verbose, 0) == 0)
        return 1;
    if (text_at(buffer, 0, "HM") && recover_LVM(disk, buffer, partition, verbose, 0) == 0)
        return 1;
    if (signed_sector && (recover_FAT(disk, buffer, partition, verbose, 0) == 0 ||
                          recover_exFAT(disk, buffer, partition, verbose, 0) == 0))
        return 1;
    if (signed_sector && recover_HPFS(disk, buffer, partition, verbose, 0) == 0)
        return 1;
    if (signed_sector && recover_OS2MB(disk, buffer, partition, verbose, 0) == 0)
        return 1;
    if (signed_sector && recover_NTFS(disk, buffer, partition, verbose, 0) == 0)
        return 1;
    if (text_at(buffer, 1, "Nw_PaRtItIoN") && recover_netware(disk, buffer, partition, verbose, 0) == 0)
        return 1;
    if (text_at(buffer, 0, "XFSB") && recover_xfs(disk, buffer, partition, verbose, 0) == 0)
        return 1;
    if (text_at(buffer, 0, "FATX") && recover_FATX(disk, buffer, partition, verbose, 0) == 0)
        return 1;
    if (text_at(buffer, 0, "LUKS\xBA\xBE") && recover_LUKS(disk, buffer, partition, verbose, 0) == 0)
        return 1;
    uint64_t start;
    // The start taken from the superblock replaces part_offset only after recover_MD has run and
    // succeeded.
    if (le32_at(buffer, 4) == 1 && md_member_start(buffer, partition->part_offset, &start) &&
        recover_MD(disk, buffer, partition, verbose, 0) == 0) {
        partition->part_offset = start;
        return 1;
    }
    if (text_at(buffer, 0, "WBFS") && recover_WBFS(disk, buffer, partition, verbose, 0) == 0)
        return 1;
    if (le32_at(buffer, 0) == CRAMFS_MAGIC && recover_cramfs(disk, buffer, partition, verbose, 0) == 0)
        return 1;
    // A logical partition's table sector: an entry whose own volume is not recognised
    // is only found this way.
    if (signed_sector && partition->arch == &arch_i386 && recover_i386_logical(buffer, disk, partition) == 0 &&
        partition->upart_type == UP_UNK)
        return 1;
    return 0;
}

int search_type_1(const uint8_t *buffer, disk_dev_t *disk, part_rec_t *partition, int verbose)
{
    log_probe(verbose, "search_type_1", disk, partition);
    // Every recogniser here receives the second sector, buffer+512. The BSD test needs its magic
    // both at that sector's start and 132 bytes in, and the sysv word lies 504 bytes in.
    const uint8_t *sector = buffer + 512;
    if (le32_at(buffer, 512) == BSD_DISKMAGIC && le32_at(buffer, 644) == BSD_DISKMAGIC &&
        recover_BSD(disk, sector, partition, verbose, 0) == 0)
        return 1;
    if (le32_at(buffer, 512 + 32) == BEFS_MAGIC1 && recover_BeFS(disk, sector, partition, verbose, 0) == 0)
        return 1;
    if (le32_at(buffer, 512) == CRAMFS_MAGIC && recover_cramfs(disk, sector, partition, verbose, 0) == 0)
        return 1;
    if ((le32_at(buffer, 1016) == 0xFD187E20u || le32_at(buffer, 1016) == 0x207E18FDu) &&
        recover_sysv(disk, sector, partition, verbose, 0) == 0)
        return 1;
    if (text_at(buffer, 536, "LVM2 001") && recover_LVM2(disk, sector, partition, verbose, 0) == 0)
        return 1;
    if (le32_at(buffer, 524) == 0x600DDEEEu && recover_sun_i386(disk, sector, partition, verbose, 0) == 0)
        return 1;
    return 0;
}

int search_type_2(const uint8_t *buffer, disk_dev_t *disk, part_rec_t *partition, int verbose)
{
    log_probe(verbose, "search_type_2", disk, partition);
    // The recognisers get the bytes from 1024 on: ext2 first, then HFS, then HFS+.
    const uint8_t *sb = buffer + 1024;
    if (le16_at(sb, EXT2_SB_MAGIC) == EXT2_SUPER_MAGIC && recover_EXT2(disk, sb, partition, verbose, 0) == 0)
        return 1;
    if (text_at(sb, 0, "BD") && recover_HFS(disk, sb, partition, verbose, 0) == 0)
        return 1;
    if ((be16_at(sb, 2) == 4 || be16_at(sb, 2) == 5) && recover_HFSP(disk, sb, partition, verbose, 0) == 0)
        return 1;
    return 0;
}

int search_type_8(uint8_t *buffer, disk_dev_t *disk, part_rec_t *partition, int verbose)
{
    log_probe(verbose, "search_type_8", disk, partition);
    // 4096 bytes from +4096 land at the buffer's start, overwriting what the caller had there.
    if (!disk_read_exact(disk, buffer, 4096, partition->part_offset + 4096))
        return -1;
    uint64_t start;
    // The superblock lies 4096 bytes past the candidate, so for a candidate at 0 only own values
    // up to 8 pass; own 8 gives start 0.
    if (le32_at(buffer, 4) == 1 && md_member_start(buffer, partition->part_offset + 4096, &start) &&
        recover_MD(disk, buffer, partition, verbose, 0) == 0) {
        partition->part_offset = start;
        return 1;
    }
    return 0;
}

int search_type_16(uint8_t *buffer, disk_dev_t *disk, part_rec_t *partition, int verbose)
{
    log_probe(verbose, "search_type_16", disk, partition);
    // 1536 bytes from +8192, so the UFS word at 1372 sits at +9564 and the ZFS test uses the
    // buffer's first bytes.
    if (!disk_read_exact(disk, buffer, 1536, partition->part_offset + 8192))
        return -1;
    const uint32_t magic = le32_at(buffer, 1372);
    if ((magic == 0x00011954u || magic == 0x19540119u || magic == 0x19015419u || magic == 0x54190100u) &&
        recover_ufs(disk, buffer, partition, verbose, 0) == 0)
        return 1;
    if (le32_at(buffer, 0) == 0xB007B10Cu && le32_at(buffer, 4) == 757 &&
        recover_ZFS(disk, buffer, partition, verbose, 0) == 0)
        return 1;
    return 0;
}

int search_type_64(uint8_t *buffer, disk_dev_t *disk, part_rec_t *partition, int verbose)
{
    log_probe(verbose, "search_type_64", disk, partition);
    // Reading from 32256 puts +32 KiB at buffer+512. The None reader's ISO test reads that same
    // place after a 0 result, so this layout must stay.
    if (!disk_read_exact(disk, buffer, 1536, partition->part_offset + 32256))
        return -1;
    const uint8_t *sb = buffer + 512; // +32 KiB
    if (text_at(sb, 0, "JFS1") && recover_JFS(disk, sb, partition, verbose, 0) == 0)
        return 1;
    return 0;
}

int search_type_128(uint8_t *buffer, disk_dev_t *disk, part_rec_t *partition, int verbose)
{
    log_probe(verbose, "search_type_128", disk, partition);
    // 5632 bytes from 64512 put +64 KiB at buffer+1024 and leave 4608 bytes from there for the
    // recognisers.
    if (!disk_read_exact(disk, buffer, 5632, partition->part_offset + 64512))
        return -1;
    const uint8_t *sb = buffer + 1024; // +64 KiB
    // Reiser is accepted on either mark, "ReIs" 52 bytes in or "ReIsEr4" at the start. UFS here
    // accepts only two of the four magic values search_type_16 takes, and gfs2's word is read
    // big-endian.
    if ((text_at(sb, 52, "ReIs") || text_at(sb, 0, "ReIsEr4")) && recover_rfs(disk, sb, partition, verbose, 0) == 0)
        return 1;
    const uint32_t ufs_magic = le32_at(sb, 1372);
    if ((ufs_magic == 0x19540119u || ufs_magic == 0x19015419u) && recover_ufs(disk, sb, partition, verbose, 0) == 0)
        return 1;
    if (text_at(sb, 64, "_BHRfS_M") && recover_btrfs(disk, sb, partition, verbose, 0) == 0)
        return 1;
    if (be32_at(sb, 0) == 0x01161970u && recover_gfs2(disk, sb, partition, verbose, 0) == 0)
        return 1;
    return 0;
}

int search_type_2048(uint8_t *buffer, disk_dev_t *disk, part_rec_t *partition, int verbose)
{
    log_probe(verbose, "search_type_2048", disk, partition);
    // 1024 bytes from 1 MiB past the candidate; the VMFS test looks at the first word.
    if (!disk_read_exact(disk, buffer, 1024, partition->part_offset + 1024 * 1024))
        return -1;
    if (le32_at(buffer, 0) == VMFS_MAGIC && recover_VMFS(disk, buffer, partition, verbose, 0) == 0)
        return 1;
    return 0;
}
