// Opening a partition's file system as a folder context, and collecting its files.
#include "file_recovery/fs/dir_ctx.h"

#include "file_recovery/disk/log.h"
#include "file_recovery/disk/screen_buffer.h"
#include "file_recovery/disk/time_util.h"
#include "file_recovery/fs/exfat_dir.h"
#include "file_recovery/fs/fat_dir.h"
#include "file_recovery/fs/fat.h"
#include "file_recovery/fs/fs_types.h"
#include "file_recovery/fs/ntfs_dir.h"
#include "file_recovery/partition/part_line.h"
#include "file_recovery/partition/part_predicates.h"

#include <cstring>

// By the recognised file-system type; 1 when the type is none of those listed.
static int open_by_recognised_type(disk_dev_t *disk, part_rec_t *partition, dir_ctx_t *ctx, int *result)
{
    // upart_type holds the file system the recogniser identified. The ranges rely on each family's
    // UP_ values being consecutive.
    uint32_t type = partition->upart_type;
    // When the type is recognised, the opener's return goes out through *result. The ext and RFS
    // families give -2 without opening anything.
    if (type == UP_EXFAT)
        *result = exfat_dir_open(disk, partition, ctx);
    else if ((type >= UP_EXT2 && type <= UP_EXT4) || (type >= UP_RFS && type <= UP_RFS3))
        *result = -2;
    else if (type >= UP_FAT12 && type <= UP_FAT32)
        *result = fat_dir_open(disk, partition, ctx);
    else if (type == UP_NTFS)
        *result = ntfs_dir_open(disk, partition, ctx, 0);
    else
        return 1;
    // A return of 0 means *result was written; a return of 1 leaves it untouched.
    return 0;
}

// Returns 0 when the file system opened, -2 for a file system whose support is off, -3 for one
// that is not implemented, and any other value as an opener's failure.
int dir_open_by_fs(disk_dev_t *disk, part_rec_t *partition, dir_ctx_t *ctx)
{
    // The recognised file system decides before the partition's type byte: a type
    // byte may be stale or shared by several file systems (0x07: NTFS and exFAT).
    int result;
    if (open_by_recognised_type(disk, partition, ctx, &result) == 0)
        return result;
    if (is_part_fat12(partition) || is_part_fat16(partition) || is_part_fat32(partition))
        return fat_dir_open(disk, partition, ctx);
    if (is_part_ntfs(partition)) {
        // An NTFS failure is not passed on: when exFAT is tried, its result is what the caller
        // sees.
        if (ntfs_dir_open(disk, partition, ctx, 0) == 0)
            return 0;
        return exfat_dir_open(disk, partition, ctx);
    }
    // A Linux type code counts as support that is off (-2), and anything else as not implemented
    // (-3).
    return is_linux_type_code(partition) ? -2 : -3;
}

// The root "/" is the start folder, with start_inode 0. private_data then belongs to the context
// until the close callback, which for exFAT frees it.
void open_cluster_fs_ctx(dir_ctx_t *ctx, uint32_t list_flags, dir_read_fn read_dir, dir_copy_fn copy_file,
                         dir_copy_to_memory_fn copy_to_memory, dir_close_fn close, void *private_data)
{
    init_time_offset();
    strcpy(ctx->path, "/");
    ctx->start_inode = 0;
    ctx->verbose = 0;
    ctx->list_flags = list_flags;
    ctx->fs_kind = 1;
    ctx->read_dir = read_dir;
    ctx->copy_file = copy_file;
    ctx->copy_to_memory = copy_to_memory;
    ctx->close = close;
    ctx->private_data = private_data;
    // With no self entry, the first read_dir treats its folder as chained, because exfat_dir only
    // uses a one-run length when dir_entry matches the folder.
    ctx->dir_entry = nullptr;
}

int dir_open_and_collect(disk_dev_t *disk, part_rec_t *partition, dir_ctx_t *ctx)
{
    int result = dir_open_by_fs(disk, partition, ctx);
    log_message(LOG_LEVEL_INFO, "\n");
    if (result == 0) {
        log_partition_line(disk, partition);
        ctx->dir_entry = nullptr;
        // This lists from start_inode, which the opener left at 0 (the root).
        dir_partition(disk, partition, ctx, ctx->start_inode);
        return 0;
    }
    screen_buffer_reset();
    log_partition_line(disk, partition);
    // Any other failure, such as -1 from an unreadable exFAT boot sector, is reported as damage.
    if (result == -3)
        screen_buffer_add("Support for this filesystem hasn't been implemented.\n");
    else if (result == -2)
        screen_buffer_add("Support for this filesystem hasn't been enable during compilation.\n");
    else
        screen_buffer_add("Can't open filesystem. Filesystem seems damaged.\n");
    screen_buffer_to_log();
    return result;
}
