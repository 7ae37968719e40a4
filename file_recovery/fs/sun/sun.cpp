/*
 * Recognises an x86 Solaris VTOC label in the sector 512 bytes into a volume, judged by two magic
 * fields: the 16-bit one at 508 and the 32-bit one at 12. test_sun marks the partition and, when
 * verbose, logs each used slot as a partition line of its own. check_sun_i386 reads that sector
 * from the partition itself, while recover_sun_i386 works on a sector already read at a candidate
 * and sizes the partition from slot 2. Both clear fs_label and info on success.
 */
#include "file_recovery/fs/sun/sun.h"

#include "file_recovery/disk/log.h"
#include "file_recovery/fs/fs_util.h"
#include "file_recovery/partition/fs_types.h"
#include "file_recovery/partition/part_line.h"

enum : uint32_t {
    SUN_SANITY = 12,
    SUN_SECTOR_SIZE = 28,
    SUN_SLOTS = 72, // 16 of 12 bytes: tag, flags, start, size
    SUN_SLOT_SIZE = 12,
    SUN_SLOT_COUNT = 16,
    SUN_MAGIC = 508,
};

#define SUN_VTOC_SANITY 0x600DDEEEu
#define SUN_DKL_MAGIC 0xDABEu

// The label's sector size for its slot lines; an unset field reads as 512.
static uint32_t sun_sector_size(const uint8_t *label)
{
    const uint16_t size = le16_at(label, SUN_SECTOR_SIZE);
    return size != 0 ? size : 512;
}

int test_sun(disk_dev_t *disk, const uint8_t *label, part_rec_t *partition, int verbose)
{
    if (le16_at(label, SUN_MAGIC) != SUN_DKL_MAGIC || le32_at(label, SUN_SANITY) != SUN_VTOC_SANITY)
        return 1;
    partition->upart_type = UP_SUN;
    if (verbose > 0) {
        log_marker_at(disk, partition, "SUN Marker");
        const uint64_t sector_size = sun_sector_size(label);
        // Slots are logged only while the partition has an arch; each line is a copy of the
        // partition carrying the slot's tag, start and size.
        for (uint32_t i = 0; i < SUN_SLOT_COUNT && partition->arch != nullptr; i++) {
            const uint8_t *slot = label + SUN_SLOTS + SUN_SLOT_SIZE * i;
            // A slot whose tag or size is 0 is unused.
            if (le16_at(slot, 0) == 0 || le32_at(slot, 8) == 0)
                continue;
            part_rec_t line = *partition;
            // Start and size are counted in label sectors: a slot starting at 16 with 512-byte
            // sectors gives part_offset + 8192, and the 64-bit sector size keeps the product from
            // overflowing.
            line.part_offset = partition->part_offset + le32_at(slot, 4) * sector_size;
            line.part_size = le32_at(slot, 8) * sector_size;
            line.part_type_sun = le16_at(slot, 0);
            line.upart_type = UP_UNK;
            line.status = STATUS_PRIM;
            line.order = i;
            line.fs_label[0] = line.info[0] = '\0';
            log_partition_line(disk, &line);
        }
    }
    return 0;
}

int check_sun_i386(disk_dev_t *disk, part_rec_t *partition, int verbose)
{
    uint8_t label[512];
    if (!disk_read_exact(disk, label, sizeof(label), partition->part_offset + 512) ||
        test_sun(disk, label, partition, verbose) != 0)
        return 1;
    partition->fs_label[0] = '\0';
    partition->info[0] = '\0';
    return 0;
}

int recover_sun_i386(disk_dev_t *disk, const uint8_t *label, part_rec_t *partition, int verbose, int)
{
    if (test_sun(disk, label, partition, verbose) != 0)
        return 1;
    if (verbose > 0)
        log_message(LOG_LEVEL_INFO, "\nrecover_sun\n");
    // Slot 2 covers the whole disk the label describes.
    partition->part_size = static_cast<uint64_t>(le32_at(label, SUN_SLOTS + 2 * SUN_SLOT_SIZE + 8)) *
                           le16_at(label, SUN_SECTOR_SIZE);
    partition->part_type_i386 = 0xBF;
    partition->part_type_gpt = GPT_ENT_TYPE_SOLARIS_ROOT;
    partition->fs_label[0] = '\0';
    partition->info[0] = '\0';
    return 0;
}
