// Opening a FAT partition as a folder context and reading its folders.
#include "file_recovery/fs/fat/fat_internal.h"

#include "file_recovery/disk/alloc.h"
#include "file_recovery/disk/log.h"
#include "file_recovery/fs/cluster_chain.h"
#include "file_recovery/fs/dir_holes.h"
#include "file_recovery/fs/fat/fat.h"
#include "file_recovery/fs/fs_util.h"
#include "file_recovery/partition/fs_types.h"

#include <cstdlib>
#include <cstring>

int fat_dir_open(disk_dev_t *disk, const part_rec_t *partition, dir_ctx_t *ctx)
{
    auto *fat = static_cast<fat_priv_t *>(zalloc_or_die(sizeof(fat_priv_t)));
    if (!disk_read_exact(disk, fat->boot_sector, sizeof(fat->boot_sector), partition->part_offset)) {
        log_message(LOG_LEVEL_ERROR, "Can't read FAT boot sector.\n");
        free(fat);
        return -1;
    }
    fat_geometry(fat->boot_sector, partition->upart_type, fat);
    uint32_t flags = LIST_FLAG_DELETED;
    if (partition->upart_type == UP_FAT12)
        flags |= LIST_FLAG_FAT12;
    else if (partition->upart_type == UP_FAT16)
        flags |= LIST_FLAG_FAT16;
    open_cluster_fs_ctx(ctx, flags, fat_dir, fat_copy, fat_copy_to_memory, fat_dir_close, fat);
    return 0;
}

void fat_dir_close(dir_ctx_t *ctx)
{
    free(ctx->private_data);
    ctx->private_data = nullptr;
}

int fat1x_rootdir(disk_dev_t *disk, const part_rec_t *partition, const dir_ctx_t *ctx, const fat_priv_t *fat,
                  list_head_t *list)
{
    uint32_t ss = disk->sector_size != 0 ? disk->sector_size : 512;
    uint32_t sectors = (fat->root_entries * 32 + ss - 1) / ss;
    if (sectors == 0)
        return -1;
    if (ctx->verbose > 1)
        log_message(LOG_LEVEL_TRACE, "fat1x_rootdir root_size=%u sectors\n", sectors);
    uint32_t size = sectors * ss;
    auto *buffer = static_cast<uint8_t *>(zalloc_or_die(size));
    uint16_t fat16_length = le16_at(fat->boot_sector, FAT_BS_FAT_LENGTH);
    uint64_t offset = partition->part_offset + (static_cast<uint64_t>(fat->fats) * fat16_length + fat->reserved_sectors) * ss;
    dir_holes_t holes = {};
    if (!dir_read_noting_holes(disk, buffer, 0, size, offset, &holes))
        log_message(LOG_LEVEL_ERROR, "FAT 1x: Can't read root directory.\n");
    fat_parse_folder(buffer, size, &holes, ctx->list_flags, list);
    dir_holes_free(&holes);
    free(buffer);
    return 0;
}

// A FAT sub-folder begins with its "." and ".." entries.
static bool starts_with_dot_entries(const uint8_t *cluster, uint32_t size)
{
    return size >= 64 && cluster[0] == '.' && cluster[32] == '.' && cluster[33] == '.';
}

// A cluster reached by a guess is the folder's when what read of it holds folder
// entries, unless it starts with "." and "..": then it is another folder's first, as
// where folders made one after another lie in consecutive clusters.
static bool guessed_cluster_ok(const dir_guess_t *guess)
{
    return !starts_with_dot_entries(guess->folder + guess->at, guess->size) &&
           dir_stretches_pass(guess->folder, guess->at, guess->at + guess->size, guess->holes,
                              fat_cluster_holds_entries);
}

int fat_dir(disk_dev_t *disk, const part_rec_t *partition, dir_ctx_t *ctx, uint32_t first_cluster, list_head_t *list)
{
    const auto *fat = static_cast<const fat_priv_t *>(ctx->private_data);
    if (fat->sectors_per_cluster == 0) {
        log_message(LOG_LEVEL_ERROR, "FAT: Can't list files, bad cluster size.\n");
        return -1;
    }
    if (fat->bytes_per_sector == 0) {
        log_message(LOG_LEVEL_ERROR, "FAT: Can't list files, bad sector size.\n");
        return -1;
    }
    if (first_cluster == 0 && fat->fat_type != UP_FAT32)
        return fat1x_rootdir(disk, partition, ctx, fat, list);
    uint32_t cluster = first_cluster;
    if (first_cluster == 0) {
        cluster = fat->root_cluster;
        if (cluster < 2) {
            log_message(LOG_LEVEL_ERROR, "FAT32: Can't list files, bad root cluster.\n");
            return -1;
        }
    }
    cluster_source_t src;
    fat_cluster_source(disk, partition, fat, &src);
    bool table_unread = false;
    const bool marked_free = cluster_valid(&src, cluster) && src.next(&src, cluster, &table_unread) == 0;
    if (marked_free)
        log_message(LOG_LEVEL_WARNING, "FAT: Directory entry is marked as free.\n");

    dir_chain_read_t how = {};
    how.max_bytes = FAT_DIR_MAX_BYTES;
    how.read_error_text = "FAT: Can't read directory cluster.\n";
    how.log_clusters = true;
    how.run_control = ctx->run_control;
    how.first_ok = first_cluster == 0 ? nullptr : starts_with_dot_entries;
    how.guess_ok = guessed_cluster_ok;
    // Where "." and ".." did not read, the rest of the cluster is the folder's when
    // nothing says the cluster went to another file since: a live folder's is its own,
    // a deleted one's while the table still marks it free.
    const file_entry_t *self = ctx->dir_entry;
    how.first_unread_ok =
        self == nullptr || (self->status & FILE_STATUS_DELETED) == 0 || (marked_free && !table_unread);
    uint32_t size = 0;
    dir_holes_t holes = {};
    uint8_t *buffer = cluster_read_dir(&src, cluster, &how, &size, &holes);
    if (buffer != nullptr) {
        fat_parse_folder(buffer, size, &holes, ctx->list_flags, list);
        free(buffer);
    }
    dir_holes_free(&holes);
    return 0;
}
