// The FAT: its geometry, its entries and the cluster reader built on them.
#include "file_recovery/fs/cluster_chain.h"
#include "file_recovery/fs/fat/fat_internal.h"

#include "file_recovery/disk/alloc.h"
#include "file_recovery/disk/log.h"
#include "file_recovery/fs/fat/fat.h"
#include "file_recovery/fs/fs_util.h"
#include "file_recovery/partition/fs_types.h"

#include <cstdlib>

void fat_geometry(const uint8_t *bs, uint32_t fat_type, fat_priv_t *fat)
{
    fat->fat_type = fat_type;
    fat->bytes_per_sector = le16_at(bs, FAT_BS_SECTOR_SIZE);
    fat->sectors_per_cluster = bs[FAT_BS_CLUSTER_SIZE];
    fat->reserved_sectors = le16_at(bs, FAT_BS_RESERVED);
    fat->fats = bs[FAT_BS_FATS];
    fat->root_entries = le16_at(bs, FAT_BS_DIR_ENTRIES);
    fat->sectors_per_fat = le16_at(bs, FAT_BS_FAT_LENGTH) != 0 ? le16_at(bs, FAT_BS_FAT_LENGTH) : le32_at(bs, FAT_BS_FAT32_LENGTH);
    fat->root_cluster = le32_at(bs, FAT_BS_ROOT_CLUSTER);
    uint64_t total = le16_at(bs, FAT_BS_SECTORS) != 0 ? le16_at(bs, FAT_BS_SECTORS) : le32_at(bs, FAT_BS_TOTAL_SECT);
    uint64_t root_sectors = 0;
    if (fat->bytes_per_sector != 0)
        root_sectors = (static_cast<uint64_t>(fat->root_entries) * 32 + fat->bytes_per_sector - 1) / fat->bytes_per_sector;
    fat->data_start = fat->reserved_sectors + static_cast<uint64_t>(fat->fats) * fat->sectors_per_fat + root_sectors;
    uint64_t count = 0;
    if (fat->sectors_per_cluster != 0 && total > fat->data_start)
        count = (total - fat->data_start) / fat->sectors_per_cluster;
    // A FAT describes no more clusters than it has entries for.
    uint64_t fat_bytes = static_cast<uint64_t>(fat->sectors_per_fat) * fat->bytes_per_sector;
    uint64_t entries = fat_type == UP_FAT12 ? fat_bytes * 2 / 3 : fat_type == UP_FAT16 ? fat_bytes / 2 : fat_bytes / 4;
    if (entries < 2)
        count = 0;
    else if (count > entries - 2)
        count = entries - 2;
    // Nor more than its entry width leaves below the bad-cluster and end marks.
    uint64_t widest = fat_type == UP_FAT12 ? 0xFF5 : fat_type == UP_FAT16 ? 0xFFF5 : 0x0FFFFFF5;
    fat->cluster_count = static_cast<uint32_t>(count > widest ? widest : count);
}

// The entry of a cluster in the FAT that starts at fat_sector (fat_type 9, 10 or 11);
// false when the sector(s) it lies in did not read. Only those are read: a failing
// sector beside them must not take a good entry with it.
static bool read_fat_entry(disk_dev_t *disk, const part_rec_t *partition, uint32_t fat_type, uint64_t fat_sector,
                           uint32_t cluster, uint32_t *value)
{
    uint64_t byte;
    switch (fat_type) {
    case UP_FAT12:
        byte = static_cast<uint64_t>(cluster) * 3 / 2;
        break;
    case UP_FAT16:
        byte = static_cast<uint64_t>(cluster) * 2;
        break;
    case UP_FAT32:
        byte = static_cast<uint64_t>(cluster) * 4;
        break;
    default:
        return false;
    }
    uint32_t ss = disk->sector_size != 0 ? disk->sector_size : 512;
    // A 12-bit entry that starts on a sector's last byte ends in the next sector.
    const uint32_t sectors = fat_type == UP_FAT12 && byte % ss == ss - 1 ? 2 : 1;
    uint8_t local[8192];
    uint32_t want = sectors * ss;
    uint8_t *buf = want <= sizeof(local) ? local : static_cast<uint8_t *>(zalloc_or_die(want));
    uint64_t offset = partition->part_offset + (fat_sector + byte / ss) * ss;
    int32_t got = disk->pread(disk, buf, want, offset);
    uint32_t at = static_cast<uint32_t>(byte % ss);
    const bool read = got >= 0 && static_cast<uint32_t>(got) == want;
    if (!read) {
        log_message(LOG_LEVEL_ERROR, "get_next_cluster read error\n");
    } else if (fat_type == UP_FAT12) {
        uint16_t word = le16_at(buf, at);
        *value = (cluster & 1) != 0 ? word >> 4 : word & 0x0FFF;
    } else if (fat_type == UP_FAT16) {
        *value = le16_at(buf, at);
    } else {
        *value = le32_at(buf, at) & 0x0FFFFFFF;
    }
    if (buf != local)
        free(buf);
    return read;
}

bool fat_copies_mirrored(const fat_priv_t *fat)
{
    return fat->fat_type != UP_FAT32 || (le16_at(fat->boot_sector, FAT_BS_FLAGS) & 0x80) == 0;
}

uint32_t get_next_cluster(disk_dev_t *disk, const part_rec_t *partition, const fat_priv_t *fat, uint32_t cluster,
                          bool *unread)
{
    if (fat->fat_type != UP_FAT12 && fat->fat_type != UP_FAT16 && fat->fat_type != UP_FAT32) {
        log_message(LOG_LEVEL_FATAL, "fat.c get_next_cluster unknown fat type\n");
        return 0;
    }
    uint32_t value = 0;
    if (read_fat_entry(disk, partition, fat->fat_type, fat->reserved_sectors, cluster, &value))
        return value;
    // A sector of the first FAT that fails would end every chain through it, or send a
    // copy into clusters not its own; a mirrored second copy holds the same entries.
    if (fat->fats >= 2 && fat_copies_mirrored(fat) &&
        read_fat_entry(disk, partition, fat->fat_type,
                       static_cast<uint64_t>(fat->reserved_sectors) + fat->sectors_per_fat, cluster, &value))
        return value;
    if (unread != nullptr)
        *unread = true;
    return 0;
}

static uint64_t fat_cluster_offset(const cluster_source_t *src, uint32_t cluster)
{
    const auto *fat = static_cast<const fat_priv_t *>(src->fs);
    return src->partition->part_offset +
           (fat->data_start + static_cast<uint64_t>(cluster - 2) * fat->sectors_per_cluster) * fat->bytes_per_sector;
}

static uint32_t fat_next(const cluster_source_t *src, uint32_t cluster, bool *unread)
{
    return get_next_cluster(src->disk, src->partition, static_cast<const fat_priv_t *>(src->fs), cluster, unread);
}

static bool fat_is_end(const cluster_source_t *src, uint32_t value)
{
    const auto *fat = static_cast<const fat_priv_t *>(src->fs);
    uint32_t end = fat->fat_type == UP_FAT12 ? 0xFF8 : fat->fat_type == UP_FAT16 ? 0xFFF8 : 0x0FFFFFF8;
    return (value & end) == end;
}

void fat_cluster_source(disk_dev_t *disk, const part_rec_t *partition, const fat_priv_t *fat,
                        cluster_source_t *src)
{
    src->disk = disk;
    src->partition = partition;
    src->cluster_size = fat->bytes_per_sector * fat->sectors_per_cluster;
    src->cluster_count = src->cluster_size != 0 ? fat->cluster_count : 0;
    src->offset = fat_cluster_offset;
    src->next = fat_next;
    src->is_end = fat_is_end;
    src->fs = fat;
}
