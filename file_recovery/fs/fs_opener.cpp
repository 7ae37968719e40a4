// The opener table and everything that asks it which file system a partition holds.
#include "file_recovery/fs/fs_opener.h"

#include "file_recovery/disk/disk_cache.h"
#include "file_recovery/disk/log.h"
#include "file_recovery/disk/run_control.h"
#include "file_recovery/disk/screen_buffer.h"
#include "file_recovery/fs/befs/befs.h"
#include "file_recovery/fs/bsd/bsd.h"
#include "file_recovery/fs/btrfs/btrfs.h"
#include "file_recovery/fs/cramfs/cramfs.h"
#include "file_recovery/fs/exfat/exfat.h"
#include "file_recovery/fs/ext2/ext2.h"
#include "file_recovery/fs/fat/fat.h"
#include "file_recovery/fs/gfs2/gfs2.h"
#include "file_recovery/fs/hfs/hfs.h"
#include "file_recovery/fs/hpfs/hpfs.h"
#include "file_recovery/fs/iso/iso.h"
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
#include "file_recovery/partition/part_line.h"
#include "file_recovery/partition/part_predicates.h"

static int check_FreeBSD(disk_dev_t *disk, part_rec_t *partition, int verbose)
{
    return check_BSD(disk, partition, verbose, 8);
}

static int check_OpenBSD(disk_dev_t *disk, part_rec_t *partition, int verbose)
{
    return check_BSD(disk, partition, verbose, 16);
}

static int open_ntfs(disk_dev_t *disk, const part_rec_t *partition, dir_ctx_t *ctx)
{
    return ntfs_dir_open(disk, partition, ctx, 0);
}

// File systems recognised but not read: their support is not part of this build.
static int open_not_built(disk_dev_t *, const part_rec_t *, dir_ctx_t *)
{
    return -2;
}

// One row per recognised type, in type order. Only FAT, exFAT and NTFS are read; the
// others are recognised (check) so that the None table can name what a disk holds.
static const fs_opener_t fs_openers[] = {
    {UP_BEOS, UP_BEOS, "BeFS", check_BeFS, nullptr, nullptr, nullptr, nullptr, nullptr},
    {UP_BTRFS, UP_BTRFS, "btrfs", check_btrfs, nullptr, nullptr, nullptr, nullptr, nullptr},
    {UP_CRAMFS, UP_CRAMFS, "cramfs", check_cramfs, nullptr, nullptr, nullptr, nullptr, nullptr},
    {UP_EXFAT, UP_EXFAT, "exFAT", check_exFAT, nullptr, exfat_dir_open, nullptr, exfat_remove_used_space, nullptr},
    {UP_EXT2, UP_EXT4, "ext2/3/4", check_EXT2, nullptr, open_not_built, nullptr, nullptr, nullptr},
    {UP_FAT12, UP_FAT32, "FAT", check_FAT, nullptr, fat_dir_open, nullptr, fat_remove_used_space, nullptr},
    {UP_FATX, UP_FATX, "FATX", check_FATX, nullptr, nullptr, nullptr, nullptr, nullptr},
    {UP_FREEBSD, UP_FREEBSD, "FreeBSD", check_FreeBSD, nullptr, nullptr, nullptr, nullptr, nullptr},
    {UP_GFS2, UP_GFS2, "GFS2", check_gfs2, nullptr, nullptr, nullptr, nullptr, nullptr},
    {UP_HFS, UP_HFS, "HFS", check_HFS, nullptr, nullptr, nullptr, nullptr, nullptr},
    {UP_HFSP, UP_HFSX, "HFS+", check_HFSP, nullptr, nullptr, nullptr, nullptr, nullptr},
    {UP_HPFS, UP_HPFS, "HPFS", check_HPFS, nullptr, nullptr, nullptr, nullptr, nullptr},
    {UP_ISO, UP_ISO, "ISO9660", check_ISO, nullptr, nullptr, nullptr, nullptr, nullptr},
    {UP_JFS, UP_JFS, "JFS", check_JFS, nullptr, nullptr, nullptr, nullptr, nullptr},
    {UP_LINSWAP, UP_LINSWAP2_8KBE, "Linux swap", check_Linux_SWAP, nullptr, nullptr, nullptr, nullptr, nullptr},
    {UP_LUKS, UP_LUKS, "LUKS", check_LUKS, nullptr, nullptr, nullptr, nullptr, nullptr},
    {UP_LVM, UP_LVM, "LVM", check_LVM, nullptr, nullptr, nullptr, nullptr, nullptr},
    {UP_LVM2, UP_LVM2, "LVM2", check_LVM2, nullptr, nullptr, nullptr, nullptr, nullptr},
    {UP_MD, UP_MD1, "MD RAID", check_MD, "Invalid RAID superblock\n", nullptr, nullptr, nullptr, nullptr},
    {UP_NETWARE, UP_NETWARE, "Netware", check_netware, nullptr, nullptr, nullptr, nullptr, nullptr},
    {UP_NTFS, UP_NTFS, "NTFS", check_NTFS, "Invalid NTFS boot\n", open_ntfs, ntfs_open_and_collect,
     ntfs_remove_used_space, &ntfs_entry_ops},
    {UP_OPENBSD, UP_OPENBSD, "OpenBSD", check_OpenBSD, nullptr, nullptr, nullptr, nullptr, nullptr},
    {UP_OS2MB, UP_OS2MB, "OS/2 Multiboot", check_OS2MB, nullptr, nullptr, nullptr, nullptr, nullptr},
    {UP_RFS, UP_RFS3, "ReiserFS", check_rfs, nullptr, open_not_built, nullptr, nullptr, nullptr},
    {UP_RFS4, UP_RFS4, "Reiser4", check_rfs, nullptr, nullptr, nullptr, nullptr, nullptr},
    {UP_SUN, UP_SUN, "Sun", check_sun_i386, nullptr, nullptr, nullptr, nullptr, nullptr},
    {UP_SYSV4, UP_SYSV4, "SysV4", check_sysv, nullptr, nullptr, nullptr, nullptr, nullptr},
    {UP_UFS, UP_UFS2_LE, "UFS", check_ufs, nullptr, nullptr, nullptr, nullptr, nullptr},
    {UP_VMFS, UP_VMFS, "VMFS", check_VMFS, nullptr, nullptr, nullptr, nullptr, nullptr},
    {UP_WBFS, UP_WBFS, "WBFS", check_WBFS, nullptr, nullptr, nullptr, nullptr, nullptr},
    {UP_XFS, UP_XFS4, "XFS", check_xfs, nullptr, nullptr, nullptr, nullptr, nullptr},
    {UP_ZFS, UP_ZFS, "ZFS", check_ZFS, nullptr, nullptr, nullptr, nullptr, nullptr},
};

const fs_opener_t *fs_opener_for_type(uint32_t upart_type)
{
    for (const fs_opener_t &row : fs_openers)
        if (upart_type >= row.first_type && upart_type <= row.last_type)
            return &row;
    return nullptr;
}

const fs_opener_t *fs_opener_for(const part_rec_t *partition)
{
    // The NTFS test shared by the scan, the export and the preview: an Intel type byte
    // 0x07 or 0x17 reads as NTFS unless exFAT was recognised.
    if (partition_is_ntfs(partition))
        return fs_opener_for_type(UP_NTFS);
    return fs_opener_for_type(partition->upart_type);
}

int check_recognised_fs(disk_dev_t *disk, part_rec_t *partition, int verbose)
{
    const fs_opener_t *fs = fs_opener_for_type(partition->upart_type);
    if (fs == nullptr || fs->check == nullptr)
        return 0;
    const int res = fs->check(disk, partition, verbose);
    if (res != 0 && fs->check_failed_text != nullptr)
        screen_buffer_add("%s", fs->check_failed_text);
    return res;
}

// Intel 0x07 and 0x17 hold NTFS or exFAT: NTFS is tried first.
static int open_ntfs_or_exfat(disk_dev_t *disk, const part_rec_t *partition, dir_ctx_t *ctx)
{
    if (open_ntfs(disk, partition, ctx) == 0)
        return 0;
    return exfat_dir_open(disk, partition, ctx);
}

// What the table's type code says of a partition whose file system was not recognised.
static const fs_opener_t *fs_opener_for_table_code(const part_rec_t *partition)
{
    static const fs_opener_t ntfs_or_exfat = {UP_UNK, UP_UNK, "NTFS or exFAT", nullptr, nullptr,
                                              open_ntfs_or_exfat, nullptr, nullptr, nullptr};
    static const fs_opener_t linux_code = {UP_UNK, UP_UNK, "Linux", nullptr, nullptr,
                                           open_not_built, nullptr, nullptr, nullptr};
    if (is_part_fat12(partition))
        return fs_opener_for_type(UP_FAT12);
    if (is_part_fat16(partition))
        return fs_opener_for_type(UP_FAT16);
    if (is_part_fat32(partition))
        return fs_opener_for_type(UP_FAT32);
    if (is_part_ntfs(partition))
        return &ntfs_or_exfat;
    if (is_linux_type_code(partition))
        return &linux_code;
    return nullptr;
}

int dir_open_by_fs(disk_dev_t *disk, part_rec_t *partition, dir_ctx_t *ctx)
{
    // The recognised file system decides before the partition's type byte: a type
    // byte may be stale or shared by several file systems (0x07: NTFS and exFAT).
    const fs_opener_t *fs = fs_opener_for_type(partition->upart_type);
    if (fs == nullptr || fs->open == nullptr)
        fs = fs_opener_for_table_code(partition);
    return fs != nullptr ? fs->open(disk, partition, ctx) : -3;
}

int dir_open_and_collect(disk_dev_t *disk, part_rec_t *partition, dir_ctx_t *ctx)
{
    int result = dir_open_by_fs(disk, partition, ctx);
    log_message(LOG_LEVEL_INFO, "\n");
    if (result == 0) {
        log_partition_line(disk, partition);
        ctx->dir_entry = nullptr;
        dir_partition(disk, partition, ctx, ctx->start_inode);
        return 0;
    }
    screen_buffer_reset();
    log_partition_line(disk, partition);
    if (result == -3)
        screen_buffer_add("Support for this filesystem hasn't been implemented.\n");
    else if (result == -2)
        screen_buffer_add("Support for this filesystem hasn't been enable during compilation.\n");
    else
        screen_buffer_add("Can't open filesystem. Filesystem seems damaged.\n");
    screen_buffer_to_log();
    return result;
}

int open_dir_reader(disk_dev_t *disk, part_rec_t *partition, dir_ctx_t *ctx)
{
    const fs_opener_t *fs = fs_opener_for(partition);
    if (fs != nullptr && fs->open != nullptr)
        return fs->open(disk, partition, ctx);
    return dir_open_by_fs(disk, partition, ctx);
}

int open_partition_filesystem(disk_dev_t *disk, part_rec_t *partition, dir_ctx_t *ctx)
{
    // A listing reads file records, index blocks, table and folder sectors: many small
    // reads, mostly close together. Once the disk fails, nothing below reads ahead, and
    // each of them would be a round trip to the disk.
    const uint32_t read_ahead = cache_failing_read_ahead_set(CACHE_READAHEAD_128K);
    // A stop is heard by the read cache too, between two sectors of a line it reads
    // again one by one.
    const cache_stop_t stop = cache_stop_also(ctx->run_control, RUN_CONTROL_STOP);
    const fs_opener_t *fs = fs_opener_for(partition);
    const int r = fs != nullptr && fs->collect != nullptr ? fs->collect(disk, partition, ctx)
                                                          : dir_open_and_collect(disk, partition, ctx);
    cache_stop_set(stop);
    cache_failing_read_ahead_set(read_ahead);
    return r;
}

static int copy_to_file(disk_dev_t *disk, const part_rec_t *partition, dir_ctx_t *ctx, const file_entry_t *entry)
{
    const fs_opener_t *fs = fs_opener_for(partition);
    if (fs != nullptr && fs->entry_ops != nullptr)
        return fs->entry_ops->to_file != nullptr ? fs->entry_ops->to_file(ctx, entry) : -1;
    if (disk == nullptr || ctx->copy_file == nullptr)
        return -1;
    return ctx->copy_file(disk, partition, ctx, entry);
}

static int copy_to_buffer(disk_dev_t *disk, const part_rec_t *partition, dir_ctx_t *ctx, const file_entry_t *entry,
                          void *buffer, uint64_t buffer_size)
{
    const fs_opener_t *fs = fs_opener_for(partition);
    if (fs != nullptr && fs->entry_ops != nullptr)
        return fs->entry_ops->to_buffer != nullptr ? fs->entry_ops->to_buffer(ctx, entry, buffer, buffer_size) : -1;
    if (ctx->copy_to_memory == nullptr || buffer_size < entry->size)
        return -1;
    // The copy into memory writes no file: no output folder.
    static char no_folder[1] = "";
    ctx->output_folder = no_folder;
    return ctx->copy_to_memory(disk, partition, ctx, entry, buffer);
}

// The copies hear keep_going between their clusters or reads, and the read cache
// between two sectors of a line it reads again one by one.
int copy_listed_entry(disk_dev_t *disk, const part_rec_t *partition, dir_ctx_t *ctx, const file_entry_t *entry)
{
    if (partition == nullptr)
        return -1;
    const cache_stop_t stop = cache_stop_also(ctx->keep_going, 0);
    const int result = copy_to_file(disk, partition, ctx, entry);
    cache_stop_set(stop);
    return result;
}

int read_listed_entry(disk_dev_t *disk, const part_rec_t *partition, dir_ctx_t *ctx, const file_entry_t *entry,
                      void *buffer, uint64_t buffer_size)
{
    if (disk == nullptr || partition == nullptr)
        return -1;
    const cache_stop_t stop = cache_stop_also(ctx->keep_going, 0);
    const int result = copy_to_buffer(disk, partition, ctx, entry, buffer, buffer_size);
    cache_stop_set(stop);
    return result;
}
