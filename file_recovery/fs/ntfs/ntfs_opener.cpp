// The NTFS row of the opener table: the scan's road over an NTFS partition, the mounted
// volume of a context, and the copies of a listed entry by record number.
#include "file_recovery/fs/ntfs/ntfs.h"

#include "file_recovery/disk/log.h"
#include "file_recovery/disk/run_control.h"
#include "file_recovery/partition/part_predicates.h"

int ntfs_open_and_collect(disk_dev_t *disk, part_rec_t *partition, dir_ctx_t *ctx)
{
    int result = ntfs_dir_open(disk, partition, ctx, 0);
    ctx->reserved = 0;
    log_message(LOG_LEVEL_INFO, "\n");
    if (result != -1 && result != -2)
        ntfs_scan_deleted(get_ntfs_volume(partition, ctx), ctx->result_list, ctx->run_control);
    // Mode 1 shows what the master-file-table scan finds; mode 3 adds the live tree
    // (through the mount just made).
    if (ctx->recovery_mode != 1 && !run_control_stopped(ctx->run_control))
        result = dir_open_and_collect(disk, partition, ctx);
    return result;
}

struct _ntfs_volume *get_ntfs_volume(const part_rec_t *partition, const dir_ctx_t *ctx)
{
    if (!partition_is_ntfs(partition) || ctx->private_data == nullptr)
        return nullptr;
    return ntfs_volume_of_ctx(ctx);
}

int undelete_ntfs_entry(dir_ctx_t *ctx, const file_entry_t *entry)
{
    return ntfs_undelete_entry_to_file(ctx, entry);
}

int preview_ntfs_entry(dir_ctx_t *ctx, const file_entry_t *entry, void *buffer, uint64_t buffer_size)
{
    return ntfs_undelete_entry_to_buffer(ctx, entry, buffer, buffer_size);
}

// Reached through this record so that a test can stand in for the NTFS copies.
ntfs_entry_ops_t ntfs_entry_ops = {undelete_ntfs_entry, preview_ntfs_entry};
