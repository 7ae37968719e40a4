// Copying a listed FAT file to the output folder or into memory.
#include "file_recovery/fs/fat/fat_internal.h"

#include "file_recovery/fs/entry_copy.h"

int fat_copy(disk_dev_t *disk, const part_rec_t *partition, dir_ctx_t *ctx, const file_entry_t *entry)
{
    const auto *fat = static_cast<const fat_priv_t *>(ctx->private_data);
    cluster_source_t src;
    fat_cluster_source(disk, partition, fat, &src);
    entry_copy_t how = {"fat_copy", false, 0};
    // Data clusters are numbered from 2 at data_start, so cluster 5 with 4 sectors per cluster and
    // data_start 100 starts at sector 100 + 3 * 4 = 112. An inode below 2 leaves first_sector at
    // 0.
    if (entry->inode >= 2)
        how.first_sector = fat->data_start + static_cast<uint64_t>(entry->inode - 2) * fat->sectors_per_cluster;
    return copy_entry_to_file(ctx, entry, &src, &how);
}

int fat_copy_to_memory(disk_dev_t *disk, const part_rec_t *partition, dir_ctx_t *ctx, const file_entry_t *entry,
                       void *buffer)
{
    const auto *fat = static_cast<const fat_priv_t *>(ctx->private_data);
    cluster_source_t src;
    fat_cluster_source(disk, partition, fat, &src);
    // This uses the same cluster reader as fat_copy, but no first sector is worked out here.
    return copy_entry_to_memory(entry, &src, "fat_copy", buffer, ctx->keep_going);
}
