// FAT12/16/32: every cluster whose FAT entry is not zero is in use, and so is the area
// before the first cluster (boot sector, reserved sectors, FATs, FAT12/16 root folder).
#include "file_recovery/fs/fat/fat_internal.h"

#include "file_recovery/disk/log.h"
#include "file_recovery/fs/fs_util.h"
#include "file_recovery/fs/used_space.h"
#include "file_recovery/partition/fs_types.h"


// The FAT value of cluster i read through the window over the first FAT.
static uint32_t fat_entry(table_window_t *fat_table, uint32_t fat_type, uint32_t i)
{
    switch (fat_type) {
    case UP_FAT12: {
        const uint16_t word = le16_at(table_window_at(fat_table, i + i / 2, 2), 0);
        return (i & 1) != 0 ? word >> 4 : word & 0x0FFFu;
    }
    case UP_FAT16:
        return le16_at(table_window_at(fat_table, 2ull * i, 2), 0);
    default:
        return le32_at(table_window_at(fat_table, 4ull * i, 4), 0) & 0x0FFFFFFFu;
    }
}

static uint32_t fat_variant_remove_used_space(disk_dev_t *disk, const part_rec_t *partition, const fat_priv_t *fat,
                                              const used_space_sink_t *sink)
{
    static const char *const names[] = {"fat12_remove_used_space\n", "fat16_remove_used_space\n",
                                        "fat32_remove_used_space\n"};
    log_message(LOG_LEVEL_TRACE, "%s", names[fat->fat_type - UP_FAT12]);
    const uint64_t bps = fat->bytes_per_sector;
    const uint64_t cluster_bytes = bps * fat->sectors_per_cluster;
    used_run_t run;
    used_run_init(&run, sink);
    if (fat->data_start != 0)
        sink->remove(sink->target, partition->part_offset, partition->part_offset + fat->data_start * bps - 1);

    table_window_t fat_table;
    table_window_init(&fat_table, disk, partition->part_offset + fat->reserved_sectors * bps,
                      static_cast<uint64_t>(fat->sectors_per_fat) * bps);
    // A sector of the first FAT that fails would leave its clusters to be searched, live
    // files' included; a mirrored second copy holds the same entries.
    if (fat->fats >= 2 && fat_copies_mirrored(fat))
        fat_table.mirror = fat_table.base + static_cast<uint64_t>(fat->sectors_per_fat) * bps;
    const uint64_t first_cluster = partition->part_offset + fat->data_start * bps;
    // Entries per piece of the FAT: the stop is looked at once per piece.
    const uint32_t per_piece = FREE_SPACE_READ_PIECE / 4;
    for (uint32_t i = 2; i - 2 < fat->cluster_count; i++) {
        if ((i - 2) % per_piece == 0 && used_space_stopped(sink))
            break;
        if (fat_entry(&fat_table, fat->fat_type, i) != 0)
            used_run_add(&run, first_cluster + (i - 2) * cluster_bytes, cluster_bytes);
    }
    used_run_flush(&run);
    table_window_free(&fat_table);
    return static_cast<uint32_t>(cluster_bytes);
}

uint32_t fat_remove_used_space(disk_dev_t *disk, const part_rec_t *partition, const used_space_sink_t *sink)
{
    if (partition->upart_type < UP_FAT12 || partition->upart_type > UP_FAT32)
        return 0;
    // The boot sector alone: the geometry is all in it, and a failed sector beside it
    // (FAT32's information sector, a reserved one) must not cost the whole reduction.
    fat_priv_t fat{};
    if (!disk_read_exact(disk, fat.boot_sector, sizeof(fat.boot_sector), partition->part_offset))
        return 0;
    fat_geometry(fat.boot_sector, partition->upart_type, &fat);
    // Values that would divide by zero, wrap below the data area or describe no
    // cluster leave the search space as it is.
    if (fat.bytes_per_sector == 0 || fat.sectors_per_cluster == 0 || fat.cluster_count == 0)
        return 0;
    return fat_variant_remove_used_space(disk, partition, &fat, sink);
}
