// The Intel reader: the four entries of sector 0, the rules a table must keep, the chain
// of extended partition sectors behind it, and each partition's file-system check.
// Rule violations and inconsistent entries only add texts to the screen buffer.
#include "file_recovery/tables/table_i386.h"

#include "file_recovery/disk/alloc.h"
#include "file_recovery/disk/log.h"
#include "file_recovery/disk/screen_buffer.h"
#include "file_recovery/fs/befs/befs.h"
#include "file_recovery/fs/bsd/bsd.h"
#include "file_recovery/fs/exfat/exfat.h"
#include "file_recovery/fs/fat/fat.h"
#include "file_recovery/fs/fs_util.h"
#include "file_recovery/fs/hfs/hfs.h"
#include "file_recovery/fs/linux_family.h"
#include "file_recovery/fs/lvm/lvm.h"
#include "file_recovery/fs/md/md.h"
#include "file_recovery/fs/ntfs/ntfs.h"
#include "file_recovery/fs/sun/sun.h"
#include "file_recovery/fs/swap/swap.h"
#include "file_recovery/partition/part_geometry.h"
#include "file_recovery/partition/part_line.h"
#include "file_recovery/partition/part_list.h"
#include "file_recovery/partition/part_logs.h"
#include "file_recovery/tables/part_tables.h"

#include <algorithm>
#include <cstdlib>

// Each line of the pair in turn (the partition line is one shared text).
static void screen_two_lines(const disk_dev_t *disk, const part_rec_t *a, const part_rec_t *b)
{
    screen_buffer_add("%s\n", format_partition_line(disk, a));
    screen_buffer_add("%s\n", format_partition_line(disk, b));
}

// The error text starts with its own newline, so it shows on a separate line after the partition.
static void screen_line_and_error(const disk_dev_t *disk, const part_rec_t *partition)
{
    screen_buffer_add("%s\n", format_partition_line(disk, partition));
    if (partition->entry_error != 0)
        screen_buffer_add("%s\n", errmsg_i386_entry2partition(partition->entry_error));
}

// When the sorted insert merges the record with one already listed, the record is freed here. The
// caller must not touch it unless inserted is true.
static part_node_t *insert_or_free(part_node_t *list, part_rec_t *partition, bool *inserted)
{
    int merged = 0;
    list = insert_partition_sorted(list, partition, 0, &merged);
    if (merged)
        free(partition);
    *inserted = !merged;
    return list;
}

// Only primary and extended records are expected. A bootable primary also counts as a primary for
// the FAT rule through the fallthrough, and any other status logs a fatal message. This is why
// read_part_i386 calls it before test_logical adds the logical records.
void test_MBR_data(const part_node_t *list)
{
    unsigned fat = 0, extended = 0, bootable = 0;
    for (const part_node_t *node = list; node != nullptr; node = node->next) {
        const part_rec_t *p = node->part;
        switch (p->status) {
        case STATUS_PRIM_BOOT:
            bootable++;
            [[fallthrough]];
        case STATUS_PRIM:
            // Types 0x01, 0x04 and 0x06 are the primary FAT types this rule counts.
            if (p->part_type_i386 == 0x01 || p->part_type_i386 == 0x04 || p->part_type_i386 == 0x06)
                fat++;
            break;
        case STATUS_EXT:
            extended++;
            break;
        default:
            log_message(LOG_LEVEL_FATAL, "test_MBR_data: severe error\n");
            break;
        }
    }
    if (fat > 1)
        screen_buffer_add("Partition Table contains two or more Primary DOS FAT partitions\n");
    if (extended > 1)
        screen_buffer_add("Partition Table may contain only one Extended partition\n");
    if (bootable == 0)
        screen_buffer_add("No partition is bootable\n");
    else if (bootable > 1)
        screen_buffer_add("Only one partition must be bootable\n");
}

// Compares only each partition with the one after it in the list. A at 0 with size 100 and B at 50
// give 50 <= 99, which is a conflict.
static void test_space(const disk_dev_t *disk, const part_node_t *list)
{
    for (const part_node_t *a = list; a != nullptr && a->next != nullptr; a = a->next) {
        const part_rec_t *pa = a->part;
        const part_rec_t *pb = a->next->part;
        if (pb->part_offset <= pa->part_offset + pa->part_size - 1) {
            screen_buffer_add("Space conflict between the following two partitions\n");
            screen_two_lines(disk, pa, pb);
        }
    }
}

// Starts after the extended partition's start and ends at or before its end.
static bool inside(const part_rec_t *p, const part_rec_t *ext)
{
    // The start must lie strictly after the extended partition's first byte, because that sector
    // is read as the first chain sector. The last test rejects an offset plus size that wraps past
    // 2^64.
    return p->part_offset > ext->part_offset &&
           p->part_offset + p->part_size <= ext->part_offset + ext->part_size &&
           p->part_offset + p->part_size >= p->part_offset;
}

static bool overlap(const part_rec_t *a, const part_rec_t *b)
{
    // Both ranges include their last byte, so a partition that begins right after another ends
    // does not overlap it.
    return a->part_offset <= b->part_offset + b->part_size - 1 && b->part_offset <= a->part_offset + a->part_size - 1;
}

// The rules of one chain sector's entries.
static void test_chain_sector_rules(const uint8_t *sector)
{
    // Each counter backs one rule. Types 0x05, 0x0F and 0x85 are links, 0x14/0x16/0x17 are hidden
    // types, 0x0A is multiboot, and any other nonzero type is a data entry.
    unsigned hidden = 0, multiboot = 0, links = 0, data = 0, bootable = 0;
    for (unsigned i = 0; i < 4; i++) {
        const i386_entry_t e = i386_entry_get(sector, i);
        // Only exactly 0x80 counts as bootable here, while i386_entry_to_partition takes any
        // nonzero flag.
        if (e.boot_ind == 0x80)
            bootable++;
        switch (e.sys_ind) {
        case 0x00:
            break;
        case 0x14: case 0x16: case 0x17:
            hidden++;
            break;
        case 0x0A:
            multiboot++;
            break;
        case 0x05: case 0x0F: case 0x85:
            links++;
            break;
        default:
            data++;
            break;
        }
    }
    if (hidden > 0)
        screen_buffer_add("Partition must not be hidden\n");
    if (multiboot > 0)
        screen_buffer_add("Multiboot must be a primary partition, not a logical\n");
    if (links > 1)
        screen_buffer_add("A logical partition must not have more than one link to another logical partition\n");
    if (data > 1)
        screen_buffer_add("A logical partition must contain only one partition\n");
    if (bootable > 0)
        screen_buffer_add("Logical partition must not be bootable\n");
}

// A damaged chain ends at an unreadable or unsigned sector, at a link to offset 0, when
// a sector adds no new link (a loop comes back to a known one), or after 32 partitions.
part_node_t *test_logical(disk_dev_t *disk, part_node_t *list, int verbose, int saveheader)
{
    // Only the first extended partition in the list is followed; without one there is no chain to
    // walk.
    const part_rec_t *ext = nullptr;
    for (const part_node_t *node = list; node != nullptr && ext == nullptr; node = node->next)
        if (node->part->status == STATUS_EXT)
            ext = node->part;
    if (ext == nullptr)
        return list;
    const part_rec_t *link = ext;
    // Logical orders start at 5, after the four primary slots.
    uint32_t order = 5;
    unsigned added = 0;
    // Only 512 bytes of each chain sector are read, whatever the disk's sector size.
    uint8_t sector[512];
    while (link != nullptr && added < 32) {
        if (link->part_offset == 0 || !disk_read_exact(disk, sector, sizeof(sector), link->part_offset))
            return list;
        if (!has_boot_signature(sector)) {
            screen_buffer_add("\ntest_logical: \nPartition sector doesn't have the endmark 0xAA55\n");
            return list;
        }
        test_chain_sector_rules(sector);
        const part_rec_t *next_link = nullptr;
        for (unsigned i = 0; i < 4; i++) {
            const i386_entry_t entry = i386_entry_get(sector, i);
            if (entry.sys_ind == 0)
                continue;
            part_rec_t *p = new_partition(&arch_i386);
            if (verbose > 1)
                log_i386_entry(&entry);
            const bool is_link = is_extended_i386(entry.sys_ind) != 0;
            if (is_link) {
                // Link entries are counted from the start of the extended partition, not from the
                // current chain sector.
                i386_entry_to_partition(disk, p, ext->part_offset, &entry, STATUS_EXT_IN_EXT, order, verbose,
                                        saveheader);
                screen_line_and_error(disk, p);
                if (!inside(p, ext)) {
                    screen_buffer_add("Must be in extended partition\n");
                    screen_two_lines(disk, ext, p);
                } else {
                    // An inside link is compared with the links already in the list; p itself is
                    // not inserted yet, so it is not compared with itself.
                    for (const part_node_t *node = list; node != nullptr; node = node->next)
                        if (node->part->status == STATUS_EXT_IN_EXT && overlap(node->part, p)) {
                            screen_buffer_add("Logical partition must be in its own extended partition\n");
                            screen_two_lines(disk, node->part, p);
                        }
                }
            } else {
                // Data entries are counted from the chain sector that holds them. Only data
                // entries take an order number and advance it.
                i386_entry_to_partition(disk, p, link->part_offset, &entry, STATUS_LOG, order, verbose, saveheader);
                order++;
                screen_line_and_error(disk, p);
                if (!inside(p, ext)) {
                    screen_buffer_add("Space conflict between the following two partitions\n");
                    screen_two_lines(disk, ext, p);
                }
            }
            bool inserted;
            list = insert_or_free(list, p, &inserted);
            // Only inserted records count toward the 32 and may become the next link. A merged
            // record has already been freed.
            if (inserted) {
                added++;
                if (is_link)
                    next_link = p;
            }
        }
        // When a sector held several links, the last inserted one is followed.
        link = next_link;
    }
    return list;
}

// The geometry that best explains where the partitions lie, for the log only.
static void log_geometry_trial(const disk_dev_t *disk, const part_node_t *list, int verbose)
{
    // trial is a copy, so no tried geometry reaches the caller's disk. The disk's own head count
    // is tried first, then each common one.
    static const uint32_t heads[] = {8, 16, 32, 64, 128, 240, 255};
    disk_dev_t trial = *disk;
    get_geometry_from_list_part_aux(&trial, list, verbose);
    for (uint32_t h : heads) {
        trial.heads_per_cylinder = h;
        get_geometry_from_list_part_aux(&trial, list, verbose);
    }
}

// Does any typed entry start inside the disk, after sector 0 and before its end? A boot
// sector's code and message bytes under 0x55AA decode to places outside it.
static bool an_entry_starts_inside(const disk_dev_t *disk, const uint8_t *sector)
{
    for (unsigned i = 0; i < 4; i++) {
        const i386_entry_t e = i386_entry_get(sector, i);
        // The multiplication is done in 64 bits, so large start sectors do not wrap.
        const uint64_t start = static_cast<uint64_t>(i386_start_sect(&e)) * disk->sector_size;
        if (e.sys_ind != 0 && i386_start_sect(&e) != 0 && start < disk->disk_size)
            return true;
    }
    return false;
}

part_node_t *read_part_i386(disk_dev_t *disk, int verbose, int saveheader)
{
    screen_buffer_reset();
    // At least 512 bytes are read, so the mark at 510 and the four entries always fit in the
    // buffer.
    const uint32_t size = std::max<uint32_t>(disk->sector_size, 512);
    auto *sector = static_cast<uint8_t *>(zalloc_or_die(size));
    if (!disk_read_exact(disk, sector, size, 0)) {
        screen_buffer_add("\nPartition: Read error\n");
        free(sector);
        return nullptr;
    }
    if (verbose > 1)
        log_message(LOG_LEVEL_TRACE, "get_geometry_from_i386mbr\n");
    if (!has_boot_signature(sector)) {
        screen_buffer_add("\nPartition sector doesn't have the endmark 0xAA55\n");
        free(sector);
        return nullptr;
    }
    // The geometry found is only logged inside get_geometry_from_i386mbr; seen is not used
    // afterwards.
    part_geometry_t seen = {};
    get_geometry_from_i386mbr(sector, 0, &seen);
    // A signed sector with no entry starting inside the disk is taken as no Intel table. It
    // returns nullptr without a screen message.
    if (!an_entry_starts_inside(disk, sector)) {
        free(sector);
        return nullptr;
    }
    part_node_t *list = nullptr;
    for (unsigned i = 0; i < 4; i++) {
        const i386_entry_t entry = i386_entry_get(sector, i);
        if (entry.sys_ind == 0)
            continue;
        part_rec_t *p = new_partition(&arch_i386);
        // Primary entries are counted from sector 0, and their order is the slot number 1 to 4.
        i386_entry_to_partition(disk, p, 0, &entry, is_extended_i386(entry.sys_ind) ? STATUS_EXT : STATUS_PRIM, i + 1,
                                verbose, saveheader);
        if (verbose > 1)
            log_i386_entry(&entry);
        screen_line_and_error(disk, p);
        bool inserted;
        // A merged entry is freed inside insert_or_free; inserted is not needed here.
        list = insert_or_free(list, p, &inserted);
    }
    free(sector);
    // The order matters. test_MBR_data sees only primary and extended records before test_logical
    // adds the logical ones, and the geometry trial then sees the full list.
    test_MBR_data(list);
    test_space(disk, list);
    list = test_logical(disk, list, verbose, saveheader);
    log_geometry_trial(disk, list, verbose);
    return list;
}

// Dispatches on the Intel type byte to the matching file-system check. A nonzero result means
// failure and is reported through part_check_failed.
int check_part_i386(disk_dev_t *disk, int verbose, part_rec_t *partition, int saveheader)
{
    int ret = 0;
    switch (partition->part_type_i386) {
    // The plain FAT types and their 0x1x hidden variants all use the same FAT check.
    case 0x01: case 0x04: case 0x06: case 0x0B: case 0x0C: case 0x0E:
    case 0x11: case 0x14: case 0x16: case 0x1B: case 0x1C: case 0x1E:
        ret = check_FAT(disk, partition, verbose);
        if (ret != 0)
            screen_buffer_add("Invalid FAT boot sector\n");
        break;
    // Type 0x07 is shared by NTFS and exFAT, so exFAT is tried only when NTFS fails.
    case 0x07: case 0x17:
        ret = check_NTFS(disk, partition, verbose);
        if (ret != 0)
            ret = check_exFAT(disk, partition, verbose);
        if (ret != 0)
            screen_buffer_add("Invalid NTFS or EXFAT boot\n");
        break;
    case 0x82:
        ret = check_Linux_SWAP(disk, partition, verbose);
        break;
    case 0x83:
        ret = check_linux_family(disk, partition, verbose);
        if (ret != 0)
            screen_buffer_add("No ext2, JFS, Reiser, cramfs or XFS marker\n");
        break;
    case 0x8E:
        ret = check_LVM_or_LVM2(disk, partition, verbose);
        if (ret != 0)
            screen_buffer_add("No LVM or LVM2 structure\n");
        break;
    case 0xA5:
        ret = check_BSD(disk, partition, verbose, 8);
        if (ret != 0)
            screen_buffer_add("Invalid BSD disklabel\n");
        break;
    case 0xA6:
        ret = check_BSD(disk, partition, verbose, 16);
        break;
    case 0xA9:
        ret = check_BSD(disk, partition, verbose, 8);
        break;
    case 0xAF:
        ret = check_HFS(disk, partition, verbose);
        if (ret != 0)
            ret = check_HFSP(disk, partition, verbose);
        if (ret != 0)
            screen_buffer_add("No HFS or HFS+ structure\n");
        break;
    case 0xBF:
        ret = check_sun_i386(disk, partition, verbose);
        break;
    case 0xEB:
        ret = check_BeFS(disk, partition, verbose);
        break;
    case 0xFD:
        ret = check_MD(disk, partition, verbose);
        if (ret != 0)
            screen_buffer_add("Invalid RAID superblock\n");
        break;
    // Extended and similar container types return 0 at once, without a check and without
    // part_check_failed.
    case 0x05: case 0x0F: case 0x65: case 0x85:
        return 0;
    default:
        // Types with no test return 0; with saveheader the partition's header is still saved.
        if (verbose > 0)
            log_message(LOG_LEVEL_WARNING, "check_part_i386 %u type %02X: no test\n", partition->order,
                        partition->part_type_i386);
        if (saveheader > 0)
            save_header(disk, partition, verbose);
        return 0;
    }
    if (ret != 0)
        part_check_failed(disk, verbose, partition, saveheader, "check_part_i386", partition->part_type_i386);
    return ret;
}
