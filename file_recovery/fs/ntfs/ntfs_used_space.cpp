// NTFS: the volume's $Bitmap says which clusters are in use. The volume is mounted for
// the reduction alone and released at its end: the listing's mount may be in use on
// another thread (an export or a preview) meanwhile, and a mounted volume is not
// shared between threads.
#include "file_recovery/fs/ntfs/ntfs.h"

#include "file_recovery/disk/alloc.h"
#include "file_recovery/disk/log.h"
#include "file_recovery/fs/fs_util.h"
#include "file_recovery/fs/used_space.h"
#include "file_recovery/partition/part_line.h"

#include <cstdlib>

// Hands the used clusters among [0, clusters) to the sink, reading $Bitmap in large
// pieces. 0, or -1 when $Bitmap can't be opened or read (logged).
static int ntfs_remove_marked_clusters(struct _ntfs_volume *volume, uint64_t origin, uint64_t cluster_size,
                                       uint64_t clusters, const used_space_sink_t *sink)
{
    auto *piece = static_cast<uint8_t *>(zalloc_or_die(FREE_SPACE_READ_PIECE));
    used_run_t run;
    used_run_init(&run, sink);
    const uint64_t bits_per_piece = 8ull * FREE_SPACE_READ_PIECE;
    int result = 0;
    for (uint64_t done = 0; done < clusters && !used_space_stopped(sink); done += bits_per_piece) {
        const uint64_t bits = clusters - done < bits_per_piece ? clusters - done : bits_per_piece;
        const uint32_t bytes = static_cast<uint32_t>((bits + 7) / 8);
        const int64_t got = ntfs_bitmap_pread(volume, done / 8, piece, bytes);
        if (got < 0) {
            log_message(LOG_LEVEL_ERROR, got == -2 ? "Couldn't open $Bitmap\n" : "Couldn't read $Bitmap\n");
            result = -1;
            break;
        }
        // Clusters past the end of $Bitmap are not marked: they stay to be searched.
        zero_unread_tail(piece, bytes, got);
        used_run_add_bits(&run, piece, bits, origin + done * cluster_size, cluster_size);
    }
    used_run_flush(&run);
    free(piece);
    return result;
}

uint32_t ntfs_remove_used_space(disk_dev_t *disk, const part_rec_t *partition, const used_space_sink_t *sink)
{
    dir_ctx_t ctx{};
    if (ntfs_dir_open(disk, partition, &ctx, 0) != 0) {
        log_partition_line(disk, partition);
        log_message(LOG_LEVEL_ERROR, "Can't open filesystem. Filesystem seems damaged.\n");
        return 0;
    }
    log_message(LOG_LEVEL_TRACE, "ntfs_remove_used_space\n");
    uint8_t boot[512];
    uint32_t cluster_size = 0;
    if (disk_read_exact(disk, boot, sizeof(boot), partition->part_offset)) {
        const uint32_t bytes_per_sector = le16_at(boot, NTFS_BS_SECTOR_SIZE);
        const uint32_t sectors_per_cluster = boot[NTFS_BS_CLUSTER_SIZE];
        cluster_size = bytes_per_sector * sectors_per_cluster;
        if (cluster_size != 0) {
            uint64_t sectors = le64_at(boot, NTFS_BS_SECTORS);
            if (partition->part_size / bytes_per_sector < sectors)
                sectors = partition->part_size / bytes_per_sector;
            if (ntfs_remove_marked_clusters(ntfs_volume_of_ctx(&ctx), partition->part_offset, cluster_size,
                                            sectors / sectors_per_cluster, sink) != 0)
                cluster_size = 0;
        }
    }
    ctx.close(&ctx);
    return cluster_size;
}
