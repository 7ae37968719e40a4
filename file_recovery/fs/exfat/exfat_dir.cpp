// Opening an exFAT partition as a folder context, its table and reading its folders.
#include "file_recovery/fs/exfat/exfat_internal.h"

#include "file_recovery/disk/alloc.h"
#include "file_recovery/disk/log.h"
#include "file_recovery/fs/cluster_chain.h"
#include "file_recovery/fs/dir_holes.h"
#include "file_recovery/fs/exfat/exfat.h"
#include "file_recovery/fs/fs_util.h"

#include <cstdlib>
#include <cstring>

int exfat_geometry(const uint8_t *bs, const part_rec_t *partition, exfat_priv_t *ex)
{
    // The recogniser's test, shifts included: others would move reads anywhere.
    part_rec_t probe = *partition;
    if (test_exFAT(bs, &probe) != 0)
        return -1;
    ex->sector_shift = bs[EXFAT_BS_SECTOR_SHIFT];
    ex->cluster_shift = bs[EXFAT_BS_CLUSTER_SHIFT];
    ex->fat_offset = le32_at(bs, EXFAT_BS_FAT_OFFSET);
    ex->heap_offset = le32_at(bs, EXFAT_BS_CLUSTER_HEAP);
    ex->cluster_count = le32_at(bs, EXFAT_BS_CLUSTER_COUNT);
    ex->root_cluster = le32_at(bs, EXFAT_BS_ROOT_CLUSTER);
    ex->cluster_size = 1u << (ex->sector_shift + ex->cluster_shift);
    // The table has an entry for every cluster; no more clusters than that exist.
    uint64_t entries = (static_cast<uint64_t>(le32_at(bs, EXFAT_BS_FAT_LENGTH)) << ex->sector_shift) / 4;
    if (entries < 2)
        ex->cluster_count = 0;
    else if (ex->cluster_count > entries - 2)
        ex->cluster_count = static_cast<uint32_t>(entries - 2);
    return 0;
}

int exfat_dir_open(disk_dev_t *disk, const part_rec_t *partition, dir_ctx_t *ctx)
{
    auto *ex = static_cast<exfat_priv_t *>(zalloc_or_die(sizeof(exfat_priv_t)));
    if (!disk_read_exact(disk, ex->boot_sector, sizeof(ex->boot_sector), partition->part_offset)) {
        log_message(LOG_LEVEL_ERROR, "Can't read exFAT boot sector.\n");
        free(ex);
        return -1;
    }
    if (exfat_geometry(ex->boot_sector, partition, ex) != 0) {
        log_message(LOG_LEVEL_ERROR, "Not an exFAT boot sector.\n");
        free(ex);
        return -1;
    }
    open_cluster_fs_ctx(ctx, LIST_FLAG_DELETED, exfat_dir, exfat_copy, exfat_copy_to_memory, exfat_dir_close, ex);
    return 0;
}

void exfat_dir_close(dir_ctx_t *ctx)
{
    free(ctx->private_data);
    ctx->private_data = nullptr;
}

uint32_t exfat_get_next_cluster(disk_dev_t *disk, const part_rec_t *partition, uint64_t table_offset,
                                uint32_t cluster, bool *unread)
{
    uint32_t ss = disk->sector_size != 0 ? disk->sector_size : 512;
    uint8_t local[4096];
    uint8_t *buf = ss <= sizeof(local) ? local : static_cast<uint8_t *>(zalloc_or_die(ss));
    uint64_t at = table_offset + static_cast<uint64_t>(cluster) * 4;
    uint64_t sector = at / ss;
    uint32_t value = 0;
    if (disk->pread(disk, buf, ss, partition->part_offset + sector * ss) != static_cast<int32_t>(ss)) {
        log_message(LOG_LEVEL_ERROR, "exfat_get_next_cluster read error\n");
        if (unread != nullptr)
            *unread = true;
    } else {
        value = le32_at(buf, static_cast<uint32_t>(at % ss));
    }
    if (buf != local)
        free(buf);
    return value;
}

static uint64_t exfat_cluster_byte_offset(const cluster_source_t *src, uint32_t cluster)
{
    const auto *ex = static_cast<const exfat_priv_t *>(src->fs);
    return src->partition->part_offset + exfat_cluster_offset(ex->boot_sector, cluster);
}

static uint32_t exfat_next(const cluster_source_t *src, uint32_t cluster, bool *unread)
{
    const auto *ex = static_cast<const exfat_priv_t *>(src->fs);
    return exfat_get_next_cluster(src->disk, src->partition, static_cast<uint64_t>(ex->fat_offset) << ex->sector_shift,
                                  cluster, unread);
}

static bool exfat_is_end(const cluster_source_t *, uint32_t value)
{
    return value == 0xFFFFFFFF;
}

void exfat_cluster_source(disk_dev_t *disk, const part_rec_t *partition, const exfat_priv_t *exfat,
                          cluster_source_t *src)
{
    src->disk = disk;
    src->partition = partition;
    src->cluster_size = exfat->cluster_size;
    src->cluster_count = exfat->cluster_count;
    src->offset = exfat_cluster_byte_offset;
    src->next = exfat_next;
    src->is_end = exfat_is_end;
    src->fs = exfat;
}

// A cluster reached by a guess is the folder's when what read of it holds folder
// entries, unless an entry the folder already holds names it as its first cluster: an
// exFAT folder has no "." entries to mark its start, and the folder made right after
// this one (a sub-folder of the root, say) may lie in the next cluster.
static bool guessed_cluster_ok(const dir_guess_t *guess)
{
    return !exfat_entries_name_cluster(guess->folder, guess->at, guess->cluster) &&
           dir_stretches_pass(guess->folder, guess->at, guess->at + guess->size, guess->holes,
                              exfat_cluster_holds_entries);
}

int exfat_dir(disk_dev_t *disk, const part_rec_t *partition, dir_ctx_t *ctx, uint32_t first_cluster,
              list_head_t *list)
{
    const auto *ex = static_cast<const exfat_priv_t *>(ctx->private_data);
    if (first_cluster == 0xFFFFFFFF)
        return 0;
    uint32_t cluster = first_cluster < 2 ? ex->root_cluster : first_cluster;
    cluster_source_t src;
    exfat_cluster_source(disk, partition, ex, &src);
    dir_chain_read_t how = {};
    how.max_bytes = EXFAT_DIR_MAX_BYTES;
    how.read_error_text = "exFAT: Can't read directory cluster.\n";
    how.run_control = ctx->run_control;
    how.guess_ok = guessed_cluster_ok;
    // A folder stored without a chain is one run of its data length.
    const file_entry_t *self = ctx->dir_entry;
    if (first_cluster >= 2 && self != nullptr && self->inode == first_cluster &&
        (self->flags & ENTRY_FLAG_CONTIGUOUS) != 0)
        how.run_bytes = self->size != 0 ? self->size : ex->cluster_size;
    uint32_t size = 0;
    dir_holes_t holes = {};
    uint8_t *buffer = cluster_read_dir(&src, cluster, &how, &size, &holes);
    if (buffer != nullptr) {
        exfat_parse_folder(buffer, size, &holes, ctx, list);
        free(buffer);
    }
    dir_holes_free(&holes);
    return 0;
}
