/*
 * Fills a FAT partition's block size, info text and label from its boot sector. set_FAT_info picks
 * the path by upart_type. FAT12 and FAT16 take the label from the boot sector only when the
 * extended boot signature 0x29 is present. FAT32 goes through fat32_set_part_name, which scans the
 * root cluster for a volume-label entry and falls back to the boot sector's label field when none
 * is usable. take_label copies an 11-byte field, trims it, and blanks it when is_valid_fat_label
 * rejects it.
 */
#include "file_recovery/fs/fat/fat.h"

#include "file_recovery/disk/alloc.h"
#include "file_recovery/disk/log.h"
#include "file_recovery/disk/str_util.h"
#include "file_recovery/fs/fs_messages.h"
#include "file_recovery/fs/fs_util.h"
#include "file_recovery/partition/fs_types.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Returns 0 for a usable label and 1 otherwise. Only the bytes before the first NUL, up to 11, are
// checked, so an empty label passes.
int is_valid_fat_label(const char *label)
{
    for (int i = 0; i < 11 && label[i] != '\0'; i++) {
        const unsigned char c = static_cast<unsigned char>(label[i]);
        if (c < 0x20 || c >= 0x80 || strchr("\"*/:<>?\\|", c) != nullptr)
            return 1;
    }
    return 0;
}

// An 11-byte label field: copy stops at a NUL, trailing blanks go, an invalid one is
// dropped.
static void take_label(char *fs_label, const uint8_t *field)
{
    char raw[12];
    memcpy(raw, field, 11);
    raw[11] = '\0';
    copy_name_trimmed(fs_label, raw, 11);
    if (is_valid_fat_label(fs_label) != 0)
        fs_label[0] = '\0';
}

void fat32_set_part_name(disk_dev_t *disk, part_rec_t *partition, const uint8_t *bs)
{
    partition->fs_label[0] = '\0';
    const uint32_t cluster_size = bs[FAT_BS_CLUSTER_SIZE];
    if (cluster_size >= 1 && cluster_size <= 128) {
        const uint32_t size = cluster_size * disk->sector_size;
        // Reserved sectors come first, then every FAT copy, then (root cluster - 2) clusters. For
        // example, 32 reserved sectors, 2 FATs of 1000 sectors and root cluster 2 give sector
        // 2032.
        const uint64_t sector = le16_at(bs, FAT_BS_RESERVED) +
                                bs[FAT_BS_FATS] * static_cast<uint64_t>(le32_at(bs, FAT_BS_FAT32_LENGTH)) +
                                static_cast<uint64_t>(le32_at(bs, FAT_BS_ROOT_CLUSTER) - 2) * cluster_size;
        auto *buffer = static_cast<uint8_t *>(zalloc_or_die(size));
        if (!disk_read_exact(disk, buffer, size, partition->part_offset + sector * disk->sector_size)) {
            log_message(LOG_LEVEL_ERROR, "fat32_set_part_name() cannot read FAT32 root cluster.\n");
        } else {
            const uint32_t entries = 16 * cluster_size; // never more than the cluster holds
            for (uint32_t i = 0; i < entries && (i + 1) * 32 <= size; i++) {
                const uint8_t *entry = buffer + i * 32;
                const uint8_t attr = entry[11];
                // A label entry has bit 0x08 set, is not a long-name part (0x0F) and is not
                // deleted. A later one overwrites an earlier one, and the scan stops after the
                // end-mark entry.
                if ((attr & 0x08) != 0 && (attr & 0x0F) != 0x0F && entry[0] != 0xE5)
                    take_label(partition->fs_label, entry);
                if (entry[0] == 0)
                    break;
            }
        }
        free(buffer);
    }
    if (partition->fs_label[0] == '\0') {
        log_message(LOG_LEVEL_INFO, "set_FAT_info: name from BS used\n");
        take_label(partition->fs_label, bs + FAT32_BS_LABEL);
    }
}

int set_FAT_info(disk_dev_t *disk, const uint8_t *bs, part_rec_t *partition)
{
    partition->fs_label[0] = '\0';
    // Bytes per sector times sectors per cluster, for example 512 * 8 = 4096.
    partition->blocksize = le16_at(bs, FAT_BS_SECTOR_SIZE) * bs[FAT_BS_CLUSTER_SIZE];
    switch (partition->upart_type) {
    case UP_FAT12:
    case UP_FAT16:
        snprintf(partition->info, sizeof(partition->info), "%s, blocksize=%u",
                 partition->upart_type == UP_FAT12 ? "FAT12" : "FAT16", partition->blocksize);
        if (bs[FAT_BS_BOOT_SIG] == 0x29)
            take_label(partition->fs_label, bs + FAT_BS_LABEL);
        return 0;
    case UP_FAT32:
        set_blocksize_info(partition, "FAT32");
        fat32_set_part_name(disk, partition, bs);
        return 0;
    default:
        // Any other type leaves the block size set but no info text, and returns 1.
        log_message(LOG_LEVEL_FATAL, "set_FAT_info unknown upart_type\n");
        return 1;
    }
}
