// Copying a listed exFAT file to the output folder or into memory. A file stored
// without a cluster chain is one run from its first cluster, whatever the table says.
#include "file_recovery/fs/exfat/exfat_internal.h"

#include "file_recovery/fs/entry_copy.h"

int exfat_copy(disk_dev_t *disk, const part_rec_t *partition, dir_ctx_t *ctx, const file_entry_t *entry)
{
    const auto *ex = static_cast<const exfat_priv_t *>(ctx->private_data);
    cluster_source_t src;
    exfat_cluster_source(disk, partition, ex, &src);
    entry_copy_t how = {"exfat_copy", true, 0};
    if (entry->inode >= 2)
        how.first_sector = ((static_cast<uint64_t>(entry->inode) - 2) << ex->cluster_shift) + ex->heap_offset;
    return copy_entry_to_file(ctx, entry, &src, &how);
}

int exfat_copy_to_memory(disk_dev_t *disk, const part_rec_t *partition, dir_ctx_t *ctx, const file_entry_t *entry,
                         void *buffer)
{
    const auto *ex = static_cast<const exfat_priv_t *>(ctx->private_data);
    cluster_source_t src;
    exfat_cluster_source(disk, partition, ex, &src);
    return copy_entry_to_memory(entry, &src, "exfat_copy", buffer, ctx->keep_going);
}
