/*
 * Recognises a BSD disklabel in the sector 512 bytes into a candidate volume: FreeBSD with 8 slots
 * or OpenBSD with 16. test_BSD is the one gate for both callers. It checks both magic copies, a
 * partition count no larger than the slot count and an XOR checksum over the header and slot
 * table, and it logs the used slots when verbose. check_BSD reads the sector and takes the pack
 * name as the label. recover_BSD is handed the sector, tries 8 slots before 16, and sizes the
 * volume from the used slot that starts last.
 */
#include "file_recovery/fs/bsd/bsd.h"

#include "file_recovery/disk/log.h"
#include "file_recovery/fs/fs_util.h"
#include "file_recovery/partition/fs_types.h"

#include <cinttypes>
#include <cstring>

enum : uint32_t {
    BSD_PACKNAME = 24, // 16 bytes
    BSD_NSECTORS = 44,
    BSD_NTRACKS = 48,
    BSD_NCYLINDERS = 52,
    BSD_MAGIC2 = 132,
    BSD_NPARTITIONS = 138,
    BSD_SLOTS = 148, // 16 bytes each: size, offset, fragment size, type, ...
    BSD_SLOT_SIZE = 16,
    BSD_SLOT_TYPE = 12,
};

static const char *bsd_type_name(uint8_t type)
{
    switch (type) {
    case 1:
        return "swap";
    case 7:
        return "4.2BSD fast filesystem";
    case 9:
        return "4.4BSD log-structured filesystem";
    default:
        return nullptr;
    }
}

static void log_bsd_slot(const disk_dev_t *disk, const uint8_t *slot, unsigned int index)
{
    const uint32_t size = le32_at(slot, 0), start = le32_at(slot, 4);
    const char *name = bsd_type_name(slot[BSD_SLOT_TYPE]);
    log_message(LOG_LEVEL_INFO, "BSD %c: ", 'a' + index);
    if (name != nullptr)
        log_message(LOG_LEVEL_INFO, "%s", name);
    else
        log_message(LOG_LEVEL_INFO, "type %02X", slot[BSD_SLOT_TYPE]);
    log_message(LOG_LEVEL_INFO, ", offset %9u, size %9u ", start, size);
    chs_t first, last;
    offset_to_chs(disk, static_cast<uint64_t>(start) * disk->sector_size, &first);
    // The last sector is start + size - 1; an empty slot shows its start for both ends rather than
    // the sector before it.
    offset_to_chs(disk, (static_cast<uint64_t>(start) + size - (size > 0 ? 1 : 0)) * disk->sector_size, &last);
    log_message(LOG_LEVEL_INFO, "%u/%u/%u -> %u/%u/%u\n", first.cylinder, first.head, first.sector, last.cylinder,
                last.head, last.sector);
}

int test_BSD(disk_dev_t *disk, const uint8_t *label, part_rec_t *partition, int verbose, unsigned int slots)
{
    if (le32_at(label, 0) != BSD_DISKMAGIC || le32_at(label, BSD_MAGIC2) != BSD_DISKMAGIC)
        return 1;
    const uint16_t count = le16_at(label, BSD_NPARTITIONS);
    if (verbose > 0)
        log_message(LOG_LEVEL_INFO, "\nBSD offset %" PRIu64 ", nbr_part %u, CHS=(%u,%u,%u) ",
                    (partition->part_offset + 512) / disk->sector_size, count, le32_at(label, BSD_NCYLINDERS),
                    le32_at(label, BSD_NTRACKS), le32_at(label, BSD_NSECTORS));
    // A label listing more partitions than the slots being tried fails here, which is one way
    // recover_BSD ends up moving from 8 slots to 16.
    if (count > slots)
        return 1;
    // The XOR of every 16-bit word from the label's start to its slot table's end.
    uint16_t crc = 0;
    // With 8 slots the loop covers bytes 0 to 275 (138 words); with 16 it covers bytes 0 to 403
    // (202 words).
    for (uint32_t off = 0; off < BSD_SLOTS + BSD_SLOT_SIZE * slots; off += 2)
        crc ^= le16_at(label, off);
    if (crc != 0) {
        log_message(LOG_LEVEL_ERROR, "Bad CRC! CRC must be xor'd by %04X\n", crc);
        return 1;
    }
    if (verbose > 0) {
        log_message(LOG_LEVEL_INFO, "CRC Ok\n");
        for (unsigned int i = 0; i < slots; i++) {
            const uint8_t *slot = label + BSD_SLOTS + BSD_SLOT_SIZE * i;
            if (slot[BSD_SLOT_TYPE] != 0)
                log_bsd_slot(disk, slot, i);
        }
    }
    // The type follows only the slot count that passed, not anything read from the label itself.
    partition->upart_type = slots == 16 ? UP_OPENBSD : UP_FREEBSD;
    return 0;
}

int check_BSD(disk_dev_t *disk, part_rec_t *partition, int verbose, unsigned int slots)
{
    uint8_t label[512];
    if (!disk_read_exact(disk, label, sizeof(label), partition->part_offset + 512) ||
        test_BSD(disk, label, partition, verbose, slots) != 0)
        return 1;
    copy_fixed_text(partition->fs_label, sizeof(partition->fs_label), label + BSD_PACKNAME, 16);
    return 0;
}

int recover_BSD(disk_dev_t *disk, const uint8_t *label, part_rec_t *partition, int verbose, int)
{
    unsigned int slots = 8;
    // With verbose set, a label that fails at 8 slots has its header logged a second time by the
    // 16-slot try, and a bad checksum is logged at error level whatever verbose is.
    if (test_BSD(disk, label, partition, verbose, slots) != 0) {
        slots = 16;
        if (test_BSD(disk, label, partition, verbose, slots) != 0)
            return 1;
    }
    // The used slot that starts last (the first of equal starts) ends the volume.
    const uint8_t *last = nullptr;
    for (unsigned int i = 0; i < slots; i++) {
        const uint8_t *slot = label + BSD_SLOTS + BSD_SLOT_SIZE * i;
        // Slots of type 0 are unused and skipped; the test is strictly greater, so among equal
        // starts the earliest slot keeps its place.
        if (slot[BSD_SLOT_TYPE] != 0 && (last == nullptr || le32_at(slot, 4) > le32_at(last, 4)))
            last = slot;
    }
    partition->part_size = 0;
    if (last != nullptr) {
        const uint64_t sectors = static_cast<uint64_t>(le32_at(last, 4)) + le32_at(last, 0);
        // For a slot starting at sector 100 with 50 sectors on 512-byte sectors, sectors is 150
        // and end is 149 * 512 = 76288.
        const uint64_t end = sectors > 0 ? (sectors - 1) * disk->sector_size : 0;
        // A slot ending before the candidate gives no size rather than a wrapped one.
        if (end > partition->part_offset)
            partition->part_size = end - partition->part_offset;
    }
    partition->part_type_i386 = slots == 16 ? 0xA6 : 0xA5;
    copy_fixed_text(partition->fs_label, sizeof(partition->fs_label), label + BSD_PACKNAME, 16);
    // The info text is cleared, since recover_BSD writes none of its own.
    partition->info[0] = '\0';
    return 0;
}
