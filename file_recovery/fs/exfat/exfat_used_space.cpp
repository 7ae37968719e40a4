// exFAT: the allocation bitmap (found through the root folder's 0x81 entry and read
// along its FAT chain) says which clusters are in use; the region before the cluster
// heap (boot regions, FAT) is never file data.
#include "file_recovery/fs/exfat/exfat_internal.h"

#include "file_recovery/disk/alloc.h"
#include "file_recovery/disk/log.h"
#include "file_recovery/fs/fs_util.h"
#include "file_recovery/fs/used_space.h"

#include <cstdlib>

#define EXFAT_ENTRY_BITMAP 0x81

// The first cluster of the allocation bitmap named in the root folder's first cluster,
// or 0 when none is (logged). Only the sector that holds its entry must read: a failed
// sector of the cluster is zeros, which no entry's type is.
static uint32_t exfat_bitmap_cluster(disk_dev_t *disk, const part_rec_t *partition, const exfat_priv_t *ex)
{
    auto *root = static_cast<uint8_t *>(zalloc_or_die(ex->cluster_size));
    const int32_t got = exfat_read_cluster(disk, partition, ex->boot_sector, root, ex->root_cluster);
    uint32_t bitmap = 0;
    if (got != static_cast<int32_t>(ex->cluster_size))
        log_message(LOG_LEVEL_ERROR, "exFAT: Can't root directory cluster.\n");
    if (got >= 0) {
        uint32_t entry = 0;
        while (entry < ex->cluster_size && root[entry] != EXFAT_ENTRY_BITMAP)
            entry += 32;
        if (entry < ex->cluster_size)
            bitmap = le32_at(root, entry + 20);
        else
            log_message(LOG_LEVEL_ERROR, "exFAT: Can't find bitmap.\n");
    }
    free(root);
    return bitmap;
}

static bool exfat_cluster_valid(const exfat_priv_t *ex, uint32_t cluster)
{
    return cluster >= 2 && cluster - 2 < ex->cluster_count;
}

static uint32_t exfat_next_cluster(table_window_t *fat_table, uint32_t cluster)
{
    const uint32_t next = le32_at(table_window_at(fat_table, 4ull * cluster, 4), 0) & 0x0FFFFFFFu;
    if (fat_table->failed) {
        log_message(LOG_LEVEL_ERROR, "get_next_cluster read error\n");
        return 0;
    }
    return next;
}

// Walks the bitmap's chain, reading runs of consecutive bitmap clusters in one piece,
// and hands the used clusters to the sink.
static void exfat_remove_marked_clusters(disk_dev_t *disk, const part_rec_t *partition, const exfat_priv_t *ex,
                                         uint32_t bitmap_cluster, const used_space_sink_t *sink)
{
    const uint64_t cs = ex->cluster_size;
    const uint64_t bits_per_cluster = 8 * cs;
    const uint64_t heap = partition->part_offset + exfat_cluster_offset(ex->boot_sector, 2);
    const uint32_t piece_clusters = cs >= FREE_SPACE_READ_PIECE ? 1 : static_cast<uint32_t>(FREE_SPACE_READ_PIECE / cs);
    auto *piece = static_cast<uint8_t *>(zalloc_or_die(static_cast<size_t>(piece_clusters) * cs));
    table_window_t fat_table;
    table_window_init(&fat_table, disk, partition->part_offset + (static_cast<uint64_t>(ex->fat_offset) << ex->sector_shift),
                      (static_cast<uint64_t>(ex->cluster_count) + 2) * 4);
    used_run_t run;
    used_run_init(&run, sink);

    uint64_t done = 0; // clusters of the heap covered so far
    uint32_t cluster = bitmap_cluster;
    // A chain that leaves the valid clusters ends the bitmap there: what it would have
    // described stays in the search space.
    while (done < ex->cluster_count && exfat_cluster_valid(ex, cluster) && !used_space_stopped(sink)) {
        const uint32_t first = cluster;
        uint32_t count = 1;
        uint32_t next = exfat_next_cluster(&fat_table, first);
        while (count < piece_clusters && done + count * bits_per_cluster < ex->cluster_count &&
               next == first + count && exfat_cluster_valid(ex, next)) {
            count++;
            next = exfat_next_cluster(&fat_table, next);
        }
        const uint32_t bytes = static_cast<uint32_t>(count * cs);
        disk_read_or_zeros(disk, piece, bytes, partition->part_offset + exfat_cluster_offset(ex->boot_sector, first));
        const uint64_t left = ex->cluster_count - done;
        const uint64_t bits = count * bits_per_cluster < left ? count * bits_per_cluster : left;
        used_run_add_bits(&run, piece, bits, heap + done * cs, cs);
        done += count * bits_per_cluster;
        cluster = next;
    }
    used_run_flush(&run);
    table_window_free(&fat_table);
    free(piece);
}

uint32_t exfat_remove_used_space(disk_dev_t *disk, const part_rec_t *partition, const used_space_sink_t *sink)
{
    exfat_priv_t ex{};
    if (!disk_read_exact(disk, ex.boot_sector, sizeof(ex.boot_sector), partition->part_offset)) {
        log_message(LOG_LEVEL_ERROR, "Can't read exFAT boot sector.\n");
        return 0;
    }
    // Shifts the format does not allow would move every position anywhere.
    if (exfat_geometry(ex.boot_sector, partition, &ex) != 0)
        return 0;
    const uint32_t bitmap = exfat_bitmap_cluster(disk, partition, &ex);
    if (bitmap == 0)
        return 0;
    log_message(LOG_LEVEL_TRACE, "exfat_remove_used_space\n");
    // The boot regions and the FAT lie before the heap; without them the search space
    // starts on a cluster start and its blocks are clusters.
    const uint64_t heap_bytes = static_cast<uint64_t>(ex.heap_offset) << ex.sector_shift;
    if (heap_bytes != 0)
        sink->remove(sink->target, partition->part_offset, partition->part_offset + heap_bytes - 1);
    exfat_remove_marked_clusters(disk, partition, &ex, bitmap, sink);
    return ex.cluster_size;
}
