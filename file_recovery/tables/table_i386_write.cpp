// The Intel table's editing road: is a set of partitions a valid table, choosing
// statuses that make it one, writing sector 0 and the chain of logical partitions,
// writing the boot code, erasing the table. No road of the scan calls these; a disk
// opened read-only refuses the writes, and every refused or short write gives 1.
#include "file_recovery/tables/table_i386.h"

#include "file_recovery/disk/alloc.h"
#include "file_recovery/disk/log.h"
#include "file_recovery/fs/fs_util.h"
#include "file_recovery/partition/fs_types.h"
#include "file_recovery/partition/part_list.h"
#include "file_recovery/tables/part_tables.h"

#include <algorithm>
#include <cinttypes>
#include <cstdlib>

// Returns 0 when the list can be one Intel table. That needs at most one bootable primary, no
// logical with an extended type, all logicals in one unbroken run, and primaries plus that run
// within four slots; part_test_overlap decides the rest. Deleted records are skipped entirely and
// do not break a run.
int test_structure_i386(const part_node_t *list)
{
    unsigned primaries = 0, bootable = 0, runs = 0;
    bool in_run = false;
    for (const part_node_t *node = list; node != nullptr; node = node->next) {
        const part_rec_t *p = node->part;
        switch (p->status) {
        case STATUS_DELETED:
            continue;
        case STATUS_PRIM_BOOT:
            // A second bootable partition fails at once.
            if (++bootable > 1)
                return 1;
            [[fallthrough]];
        case STATUS_PRIM:
            primaries++;
            in_run = false;
            break;
        case STATUS_LOG:
            if (is_extended_i386(p->part_type_i386))
                return 1;
            // A new run starts at each logical that follows a non-logical. P L L P L has two runs
            // and fails.
            if (!in_run)
                runs++;
            in_run = true;
            break;
        case STATUS_EXT:
        case STATUS_EXT_IN_EXT:
            // Extended records log a fatal message and end the current run.
            log_message(LOG_LEVEL_FATAL, "test_structure_i386: severe error\n");
            in_run = false;
            break;
        default:
            break;
        }
    }
    // The logical partitions share one extended partition, which takes a primary slot.
    if (runs > 1 || primaries + runs > 4)
        return 1;
    return part_test_overlap(list);
}

static bool overlap(const part_rec_t *a, const part_rec_t *b)
{
    return a->part_offset <= b->part_offset + b->part_size - 1 && b->part_offset <= a->part_offset + a->part_size - 1;
}

static bool swap_or_lvm(const part_rec_t *p)
{
    // Swap and LVM partitions are never chosen to carry the boot flag.
    return p->upart_type == UP_LINSWAP || p->upart_type == UP_LVM || p->upart_type == UP_LVM2;
}

// The first three Primary (the first that is no swap or LVM bootable), the rest Logical.
static void three_primaries_then_logicals(part_node_t *kept)
{
    // With five partitions, the first being swap, this gives PRIM, PRIM_BOOT, PRIM, LOG, LOG. If
    // all of the first three are swap or LVM, none is bootable.
    unsigned i = 0;
    bool boot_given = false;
    for (part_node_t *node = kept; node != nullptr; node = node->next, i++) {
        part_rec_t *p = node->part;
        if (i >= 3) {
            p->status = STATUS_LOG;
        } else if (!boot_given && !swap_or_lvm(p)) {
            p->status = STATUS_PRIM_BOOT;
            boot_given = true;
        } else {
            p->status = STATUS_PRIM;
        }
    }
}

// Primaries where a partitioning tool puts them, the last run of others Logical.
static void statuses_by_position(disk_dev_t *disk, part_node_t *kept, int verbose)
{
    // The first pass only counts. A run of consecutive partitions that i386_may_be_logical accepts
    // takes one slot, and every other partition takes one as a primary.
    unsigned primaries = 0, runs = 0;
    bool in_run = false;
    part_node_t *last_logical = nullptr;
    for (part_node_t *node = kept; node != nullptr; node = node->next) {
        if (i386_may_be_logical(disk, node->part)) {
            if (!in_run)
                runs++;
            in_run = true;
            last_logical = node;
        } else {
            primaries++;
            in_run = false;
        }
    }
    if (verbose > 1)
        log_message(LOG_LEVEL_INFO, "\nRes: nbr_prim %u, nbr_log_block %u, vista_partition=%u\n", primaries, runs, 0u);
    // When they need more than four slots, the statuses are left as they were and the caller's
    // structure test decides.
    if (runs + primaries > 4)
        return;
    // Walks back from the last possible logical, so only the last run becomes Logical. With P L P
    // L L the last two become LOG and the earlier L is made a primary below.
    for (part_node_t *node = last_logical; node != nullptr && i386_may_be_logical(disk, node->part);
         node = node->prev)
        node->part->status = STATUS_LOG;
    bool boot_given = false;
    // Everything not logical becomes primary, and the first that is neither swap nor LVM becomes
    // bootable.
    for (part_node_t *node = kept; node != nullptr; node = node->next) {
        part_rec_t *p = node->part;
        if (p->status == STATUS_LOG)
            continue;
        if (!boot_given && !swap_or_lvm(p)) {
            p->status = STATUS_PRIM_BOOT;
            boot_given = true;
        } else {
            p->status = STATUS_PRIM;
        }
    }
}

void rebuild_structure_i386_verbose(disk_dev_t *disk, part_node_t *list, int verbose)
{
    // kept is a separate node list over the same records. It holds only partitions of the disk's
    // own arch that overlap no other partition in list.
    part_node_t *kept = nullptr;
    for (part_node_t *a = list; a != nullptr; a = a->next) {
        if (a->part->arch != disk->arch)
            continue;
        bool alone = true;
        // The inner loop stops at the first overlap; comparing a record with itself never clears
        // alone.
        for (part_node_t *b = list; b != nullptr && alone; b = b->next)
            alone = b == a || !overlap(a->part, b->part);
        if (alone) {
            int merged;
            kept = insert_partition_sorted(kept, a->part, 0, &merged);
        }
    }
    // Partitions on 1 MiB boundaries come from a tool that does not follow cylinders:
    // their heads say nothing about primary or logical.
    bool aligned = false;
    for (part_node_t *node = kept; node != nullptr; node = node->next)
        aligned |= node->part->part_offset % (1u << 20) == 0 && node->part->part_size % (1u << 20) == 0;
    if (!aligned)
        statuses_by_position(disk, kept, verbose);
    // The fallback is three primaries then logicals. If even that fails, every kept partition is
    // marked deleted.
    if (aligned || test_structure_i386(kept) != 0) {
        three_primaries_then_logicals(kept);
        if (test_structure_i386(kept) != 0)
            for (part_node_t *node = kept; node != nullptr; node = node->next)
                node->part->status = STATUS_DELETED;
    }
    free_part_nodes(kept);
}

void log_sector_difference(const uint8_t *sector, const uint8_t *old_sector)
{
    // Only the first 512 bytes are compared and dumped, whatever the sector size. Each differing
    // byte is logged as offset, old value, new value.
    if (memcmp(sector, old_sector, 512) == 0)
        return;
    log_message(LOG_LEVEL_INFO, "\nSectors are different.\n");
    log_message(LOG_LEVEL_INFO, "buffer_org\n");
    for (unsigned i = 0; i < 4; i++) {
        const i386_entry_t e = i386_entry_get(old_sector, i);
        log_i386_entry(&e);
    }
    log_message(LOG_LEVEL_INFO, "buffer\n");
    for (unsigned i = 0; i < 4; i++) {
        const i386_entry_t e = i386_entry_get(sector, i);
        log_i386_entry(&e);
    }
    for (unsigned i = 0; i < 512; i++)
        if (sector[i] != old_sector[i])
            log_message(LOG_LEVEL_INFO, "%02X %02X %02X\n", i, old_sector[i], sector[i]);
    log_message(LOG_LEVEL_INFO, "\n");
}

static void log_entries(const uint8_t *sector)
{
    for (unsigned i = 0; i < 4; i++) {
        const i386_entry_t e = i386_entry_get(sector, i);
        log_i386_entry(&e);
    }
}

// One table sector as it is on the disk (zeros when it can't be read), at least 512 bytes.
static uint8_t *read_table_sector(disk_dev_t *disk, uint64_t offset, uint32_t size)
{
    // A failed read leaves the buffer as allocated, zeros, and the caller still owns it and must
    // free it.
    auto *sector = static_cast<uint8_t *>(zalloc_or_die(size));
    if (!disk_read_exact(disk, sector, size, offset))
        log_message(LOG_LEVEL_ERROR, "\nPartition: Read error\n");
    return sector;
}

static int write_sector(disk_dev_t *disk, const uint8_t *sector, uint32_t size, uint64_t offset)
{
    // Anything short of a full write of size bytes, including an error return, gives 1.
    return disk->pwrite(disk, sector, size, offset) == static_cast<int32_t>(size) ? 0 : 1;
}

// The boot code, disk signature and whatever follows the 512 bytes stay; the entries
// are cleared and the end mark set.
static void clear_entries(uint8_t *sector)
{
    memset(sector + I386_ENTRIES_OFFSET, 0, 4 * I386_ENTRY_SIZE);
    sector[510] = 0x55;
    sector[511] = 0xAA;
}

// A Mac driver map ("ER") or a Sun label (0xDABE at 508) left there would still be
// read as that table.
static void destroy_other_tables(uint8_t *sector)
{
    // Clearing one byte of each signature is enough that it no longer matches.
    if (sector[0] == 'E' && sector[1] == 'R')
        sector[0] = 0;
    if (sector[508] == 0xDA && sector[509] == 0xBE)
        sector[508] = 0;
}

int write_mbr_i386(disk_dev_t *disk, const part_node_t *list, int ro, int verbose)
{
    // Sectors smaller than 512 bytes cannot hold the table; the function returns 0 without
    // writing.
    const uint32_t size = disk->sector_size;
    if (size < 512)
        return 0;
    if (verbose > 0)
        log_message(LOG_LEVEL_TRACE, "\nwrite_mbr_i386: starting...\n");
    uint8_t *old_sector = read_table_sector(disk, 0, size);
    auto *sector = static_cast<uint8_t *>(zalloc_or_die(size));
    memcpy(sector, old_sector, size);
    // Without the end mark, everything before the entries is replaced by zeros and fresh boot
    // code. With it, the old code and disk signature are kept.
    if (!has_boot_signature(old_sector)) {
        memset(sector, 0, I386_ENTRIES_OFFSET);
        memcpy(sector, i386_boot_code, I386_BOOT_CODE_SIZE);
        if (verbose > 0)
            log_message(LOG_LEVEL_INFO, "Store new MBR code\n");
    }
    clear_entries(sector);
    destroy_other_tables(sector);
    for (const part_node_t *node = list; node != nullptr; node = node->next) {
        const part_rec_t *p = node->part;
        switch (p->status) {
        case STATUS_PRIM:
        case STATUS_PRIM_BOOT:
        case STATUS_EXT:
            // Each primary or extended record goes into the slot its order gives, orders 1 to 4
            // becoming slots 0 to 3. Records with any other order are left out, and logicals go
            // into the chain instead.
            if (p->order >= 1 && p->order <= 4) {
                i386_entry_t entry;
                partition_to_i386_entry(disk, p, 0, &entry);
                i386_entry_put(sector, p->order - 1, entry);
            }
            break;
        case STATUS_LOG:
            break;
        default:
            log_message(LOG_LEVEL_FATAL, "write_mbr_i386: severe error\n");
            break;
        }
    }
    if (verbose > 1) {
        log_entries(sector);
        log_sector_difference(sector, old_sector);
    }
    // Read-only mode reports success without writing; the logs above still show what would change.
    const int res = ro ? 0 : write_sector(disk, sector, size, 0);
    free(sector);
    free(old_sector);
    return res;
}

// Where the chain sector in front of the next logical partition goes: the first sector
// of the track before the one it starts in, or, when that is not past the current
// logical's last byte (or there are no tracks), the sector right before it.
static uint64_t next_chain_sector(const disk_dev_t *disk, const part_rec_t *current, const part_rec_t *next, int verbose)
{
    // Example with 512-byte sectors and 63 per track: a next logical at LBA 10000 lies in track
    // 158, so the candidate is LBA 157*63 = 9891. That place is used if the current logical ends
    // before it; otherwise LBA 9999 is used.
    const uint64_t ss = disk->sector_size;
    const uint64_t track = disk->sectors_per_head;
    const uint64_t next_track = track != 0 ? next->part_offset / ss / track : 0;
    uint64_t place = next->part_offset - ss;
    if (next_track > 0) {
        const uint64_t candidate = (next_track - 1) * track * ss;
        if (candidate > current->part_offset + current->part_size - 1)
            place = candidate;
    }
    if (verbose > 1)
        log_message(LOG_LEVEL_DEVICE, "nextext_start %u/%u/%u %" PRIu64 " ? %" PRIu64 "\n",
                    offset_to_cylinder(disk, place), offset_to_head(disk, place), offset_to_sector(disk, place),
                    place / ss, (current->part_offset + current->part_size - 1) / ss);
    return place;
}

int write_all_log_i386(disk_dev_t *disk, const part_node_t *list, int ro, int verbose)
{
    if (verbose > 0)
        log_message(LOG_LEVEL_TRACE, "write_all_log_i386: starting...\n");
    // The first STATUS_EXT record with an extended type is used. A later one, or one with a wrong
    // type, is only logged.
    const part_node_t *ext = nullptr;
    for (const part_node_t *node = list; node != nullptr; node = node->next) {
        if (node->part->status != STATUS_EXT)
            continue;
        if (!is_extended_i386(node->part->part_type_i386))
            log_message(LOG_LEVEL_FATAL, "write_all_log_i386: STATUS_EXT with bad part_type\n");
        else if (ext != nullptr)
            log_message(LOG_LEVEL_FATAL, "write_all_log_i386: pos_ext already defined\n");
        else
            ext = node;
    }
    // With no extended partition there is no chain to write, and the function reports success.
    if (ext == nullptr) {
        log_message(LOG_LEVEL_INFO, "No extended partition\n");
        return 0;
    }
    const uint32_t size = disk->sector_size;
    if (size < 512)
        return 0;
    // The first logical after the extended record in the list starts the chain.
    const part_node_t *logical = ext->next;
    while (logical != nullptr && logical->part->status != STATUS_LOG)
        logical = logical->next;
    int res = 0;
    // Without logicals, the extended partition's first sector keeps its contents but loses its
    // entries.
    if (logical == nullptr) {
        uint8_t *sector = read_table_sector(disk, ext->part->part_offset, size);
        clear_entries(sector);
        if (!ro)
            res = write_sector(disk, sector, size, ext->part->part_offset);
        free(sector);
        return res;
    }
    // The first chain sector is the extended partition's first sector; each later one comes from
    // next_chain_sector.
    uint64_t chain = ext->part->part_offset;
    while (logical != nullptr) {
        const part_rec_t *p = logical->part;
        if (verbose > 0)
            log_message(LOG_LEVEL_INFO, "write_all_log_i386: CHS: %u/%u/%u,lba=%" PRIu64 "\n",
                        offset_to_cylinder(disk, chain), offset_to_head(disk, chain), offset_to_sector(disk, chain),
                        chain / size);
        uint8_t *old_sector = read_table_sector(disk, chain, size);
        auto *sector = static_cast<uint8_t *>(zalloc_or_die(size));
        memcpy(sector, old_sector, size);
        clear_entries(sector);
        i386_entry_t entry;
        // Entry 0 describes the logical itself, counted from this chain sector.
        partition_to_i386_entry(disk, p, chain, &entry);
        i386_entry_put(sector, 0, entry);
        const part_node_t *next = logical->next;
        if (next != nullptr && next->part->status != STATUS_LOG)
            next = nullptr; // the chain ends with the run of logical partitions
        uint64_t next_chain = 0;
        if (next != nullptr) {
            next_chain = next_chain_sector(disk, p, next->part, verbose);
            // Entry 1 links to the next chain sector with type 0x05. It is counted from the
            // extended partition's start and spans from that sector to the next logical's end. A
            // chain sector at LBA 1000 for a logical ending at LBA 3000 gives a link of 2000
            // sectors.
            part_rec_t link = {};
            link.part_type_i386 = 0x05;
            link.part_offset = next_chain;
            link.part_size = next->part->part_offset + next->part->part_size - next_chain;
            partition_to_i386_entry(disk, &link, ext->part->part_offset, &entry);
            i386_entry_put(sector, 1, entry);
        }
        if (!ro) {
            // Failures are combined with OR, so one failed sector makes the result 1 while the
            // remaining sectors are still written.
            res |= write_sector(disk, sector, size, chain);
        } else if (verbose > 1) {
            log_entries(sector);
            log_sector_difference(sector, old_sector);
        }
        free(sector);
        free(old_sector);
        chain = next_chain;
        logical = next;
    }
    return res;
}

int write_part_i386(disk_dev_t *disk, const part_node_t *list, int ro, int verbose)
{
    // Both parts are written even when the first fails, then the disk is synced once.
    const int mbr = write_mbr_i386(disk, list, ro, verbose);
    const int chain = write_all_log_i386(disk, list, ro, verbose);
    disk->sync(disk);
    return mbr != 0 || chain != 0 ? 1 : 0;
}

int write_boot_code_i386(disk_dev_t *disk)
{
    const uint32_t size = std::max<uint32_t>(disk->sector_size, 512);
    uint8_t *sector = read_table_sector(disk, 0, size);
    // Only the boot code bytes and the end mark change; the rest of the sector stays as read.
    memcpy(sector, i386_boot_code, I386_BOOT_CODE_SIZE);
    sector[510] = 0x55;
    sector[511] = 0xAA;
    const int res = write_sector(disk, sector, size, 0);
    free(sector);
    if (res != 0)
        return 1;
    disk->sync(disk);
    return 0;
}

int erase_table_i386(disk_dev_t *disk)
{
    const uint32_t size = std::max<uint32_t>(disk->sector_size, 512);
    uint8_t *sector = read_table_sector(disk, 0, size);
    // Only the entries are cleared; unlike clear_entries, the end mark is left as it was.
    memset(sector + I386_ENTRIES_OFFSET, 0, 4 * I386_ENTRY_SIZE);
    destroy_other_tables(sector);
    int res = write_sector(disk, sector, size, 0);
    free(sector);
    if (res != 0)
        return 1;
    // The XBox signature.
    uint8_t head[2048];
    // The first 2048 bytes are read, and when the signature is at 1536 they are written back whole
    // with it zeroed.
    if (disk_read_exact(disk, head, sizeof(head), 0) && memcmp(head + 1536, "BRFR", 4) == 0) {
        memset(head + 1536, 0, 4);
        if (write_sector(disk, head, sizeof(head), 0) != 0)
            return 1;
    }
    // The GPT header's signature.
    sector = static_cast<uint8_t *>(zalloc_or_die(size));
    // The GPT header is the second sector, one sector size from the start.
    if (disk_read_exact(disk, sector, size, disk->sector_size) && memcmp(sector, "EFI PART", 8) == 0) {
        memset(sector, 0, 8);
        res = write_sector(disk, sector, size, disk->sector_size);
    }
    free(sector);
    // res is nonzero here only if the GPT write failed, since a failed write of sector 0 already
    // returned.
    if (res != 0)
        return 1;
    disk->sync(disk);
    return 0;
}
