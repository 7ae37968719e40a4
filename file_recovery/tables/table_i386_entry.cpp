// One Intel table entry: decoded into a partition record and checked against the disk
// geometry, encoded back, logged; the geometry its entries suggest; and the decoder a
// search uses on a logical partition's table sector.
#include "file_recovery/tables/table_i386.h"

#include "file_recovery/disk/log.h"
#include "file_recovery/fs/fs_util.h"
#include "file_recovery/partition/fs_types.h"
#include "file_recovery/partition/part_list.h"
#include "file_recovery/tables/part_tables.h"

#include <algorithm>
#include <cinttypes>

uint32_t i386_start_sect(const i386_entry_t *entry)
{
    return le32_at(entry->start_sect, 0);
}

uint32_t i386_nr_sects(const i386_entry_t *entry)
{
    return le32_at(entry->nr_sects, 0);
}

// Stores v little-endian, lowest byte first: 0x12345678 becomes 78 56 34 12, the order le32_at
// reads back.
static void put_le32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The two high bits of the cylinder sit in bits 6 and 7 of the sector byte. Sector byte 0xC1 with
// cyl 0x10 gives cylinder 0x310 = 784 and sector 1.
static chs_t entry_start_chs(const i386_entry_t *e)
{
    return {static_cast<uint32_t>(e->cyl | ((e->sector & 0xC0) << 2)), e->head, static_cast<uint32_t>(e->sector & 0x3F)};
}

static chs_t entry_end_chs(const i386_entry_t *e)
{
    return {static_cast<uint32_t>(e->end_cyl | ((e->end_sector & 0xC0) << 2)), e->end_head,
            static_cast<uint32_t>(e->end_sector & 0x3F)};
}

// Keeps the first error found and never overwrites it. The order of the checks in check_entry_chs
// therefore decides which message is shown.
static void set_error(part_rec_t *partition, uint32_t code)
{
    if (partition->entry_error == 0)
        partition->entry_error = code;
}

// Does the entry's CHS say the byte at offset? Past cylinder 1023 only the cylinder is
// compared (1023, or the cylinder modulo 1024, as tools write it there).
static bool chs_matches(const disk_dev_t *disk, const chs_t &chs, uint64_t offset)
{
    const uint32_t cylinder = offset_to_cylinder(disk, offset);
    if (cylinder > 1023)
        return chs.cylinder == 1023 || chs.cylinder == cylinder % 1024;
    // Below cylinder 1024 the full CHS must convert back to exactly the same byte offset.
    return chs_to_offset(disk, &chs) == offset;
}

// The entry's CHS fields against the disk geometry and against its own LBA fields.
static void check_entry_chs(const disk_dev_t *disk, part_rec_t *partition, const i386_entry_t *entry)
{
    const uint32_t heads = disk->heads_per_cylinder;
    const uint32_t sectors = disk->sectors_per_head;
    // Without a geometry there is nothing to compare with, and nothing may divide by it.
    if (heads == 0 || sectors == 0 || disk->cylinders == 0 || disk->sector_size == 0)
        return;
    const chs_t start = entry_start_chs(entry);
    const chs_t end = entry_end_chs(entry);
    // Sector numbers are 1-based, so 0 is out of range, as is anything above the track length.
    if (start.sector == 0 || start.sector > sectors)
        set_error(partition, 1);
    if (end.sector == 0 || end.sector > sectors)
        set_error(partition, 2);
    if (start.head >= heads)
        set_error(partition, 3);
    if (start.cylinder >= disk->cylinders)
        set_error(partition, 7);
    if (end.head >= heads)
        set_error(partition, 4);
    if (end.cylinder >= disk->cylinders)
        set_error(partition, 8);
    // Codes are 1/2 for sector, 3/4 for head, 7/8 for cylinder, 6 for start against LBA and 9 for
    // end against LBA. errmsg_i386_entry2partition turns them into texts.
    if (!chs_matches(disk, start, partition->part_offset)) {
        log_message(LOG_LEVEL_ERROR, "BAD_RS LBA=%" PRIu64 " %" PRIu64 "\n", partition->part_offset / disk->sector_size,
                    chs_to_offset(disk, &start) / disk->sector_size);
        set_error(partition, 6);
    }
    // The end CHS must name the partition's last sector, which starts one sector size before
    // offset plus size.
    if (!chs_matches(disk, end, partition->part_offset + partition->part_size - disk->sector_size))
        set_error(partition, 9);
}

int i386_entry_to_partition(disk_dev_t *disk, part_rec_t *partition, uint64_t base, const i386_entry_t *entry,
                            uint32_t status, uint32_t order, int verbose, int saveheader)
{
    // Clears the record first so nothing from a previous use survives. The entry's start sector is
    // counted from base.
    reset_partition(partition, &arch_i386);
    partition->part_type_i386 = entry->sys_ind;
    // 64 bits throughout: 4096-byte sectors reach past 16 TiB.
    partition->part_offset = base + static_cast<uint64_t>(i386_start_sect(entry)) * disk->sector_size;
    partition->part_size = static_cast<uint64_t>(i386_nr_sects(entry)) * disk->sector_size;
    partition->order = order;
    // Only entries read as primary are promoted: an extended type becomes STATUS_EXT, and any
    // nonzero boot flag becomes bootable. Every other status passes through unchanged.
    if (status == STATUS_PRIM) {
        if (is_extended_i386(entry->sys_ind)) {
            status = STATUS_EXT;
            partition->upart_type = UP_EXTENDED;
        } else if (entry->boot_ind != 0) {
            status = STATUS_PRIM_BOOT;
        }
    }
    partition->status = status;
    // The CHS checks run before the file-system check, and the function returns 0 whatever they
    // find. Problems end up only in entry_error and in whatever the check hook reports.
    check_entry_chs(disk, partition, entry);
    if (partition->arch->check_part != nullptr)
        partition->arch->check_part(disk, verbose, partition, saveheader);
    return 0;
}

// CHS of a byte offset as the entry stores it; past cylinder 1023 the marker 1023/H-1/S.
static void encode_chs(const disk_dev_t *disk, uint64_t offset, uint8_t *head, uint8_t *sector, uint8_t *cyl)
{
    const uint32_t cylinder = offset_to_cylinder(disk, offset);
    if (cylinder < 1024) {
        *head = static_cast<uint8_t>(offset_to_head(disk, offset));
        *sector = static_cast<uint8_t>((offset_to_sector(disk, offset) & 0x3F) | ((cylinder >> 2) & 0xC0));
        *cyl = static_cast<uint8_t>(cylinder);
    } else {
        *head = static_cast<uint8_t>(disk->heads_per_cylinder != 0 ? disk->heads_per_cylinder - 1 : 0);
        *sector = static_cast<uint8_t>((disk->sectors_per_head & 0x3F) | 0xC0);
        *cyl = 0xFF;
    }
}

void partition_to_i386_entry(const disk_dev_t *disk, const part_rec_t *partition, uint64_t base, i386_entry_t *entry)
{
    memset(entry, 0, sizeof(*entry));
    // A zero sector size falls back to 512, so the divisions below never divide by zero.
    const uint64_t ss = disk->sector_size != 0 ? disk->sector_size : 512;
    entry->boot_ind = partition->status == STATUS_PRIM_BOOT ? 0x80 : 0;
    entry->sys_ind = static_cast<uint8_t>(partition->part_type_i386);
    const uint64_t start = (partition->part_offset - base) / ss;
    const uint64_t count = partition->part_size / ss;
    // Start and count beyond 32 bits are clamped to 0xFFFFFFFF instead of wrapping.
    put_le32(entry->start_sect, start > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(start));
    put_le32(entry->nr_sects, count > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(count));
    encode_chs(disk, partition->part_offset, &entry->head, &entry->sector, &entry->cyl);
    // The end CHS encodes the last sector, one sector size before the partition's end.
    encode_chs(disk, partition->part_offset + partition->part_size - ss, &entry->end_head, &entry->end_sector,
               &entry->end_cyl);
}

void log_i386_entry(const i386_entry_t *entry)
{
    // Known types print their name in a 20-wide column. Unknown ones print the hex byte, padded to
    // the same width so the columns line up.
    const char *name = i386_type_name(entry->sys_ind);
    if (name != nullptr)
        log_message(LOG_LEVEL_INFO, " %-20s ", name);
    else
        log_message(LOG_LEVEL_INFO, " Sys=%02X               ", entry->sys_ind);
    const chs_t start = entry_start_chs(entry);
    const chs_t end = entry_end_chs(entry);
    log_message(LOG_LEVEL_INFO, "%4u %3u %2u %4u %3u %2u %10" PRIu32 " %10" PRIu32 "\n", start.cylinder, start.head,
                start.sector, end.cylinder, end.head, end.sector, i386_start_sect(entry), i386_nr_sects(entry));
}

const char *errmsg_i386_entry2partition(uint32_t code)
{
    // Codes 0 to 9 each have a text, and 0 gives an empty one. Any other code logs a fatal message
    // and also yields an empty text.
    switch (code) {
    case 0:
        return "";
    case 1:
        return "\nWarning: Bad starting sector (CHS and LBA don't match)";
    case 2:
        return "\nWarning: Bad ending sector (CHS and LBA don't match)";
    case 3:
        return "\nWarning: Bad starting head (CHS and LBA don't match)";
    case 4:
        return "\nWarning: Bad ending head (CHS and LBA don't match)";
    case 5:
        return "\nPartition end < start !";
    case 6:
        return "\nBad relative sector.";
    case 7:
        return "\nWarning: Bad starting cylinder (CHS and LBA don't match)";
    case 8:
        return "\nWarning: Bad ending cylinder (CHS and LBA don't match)";
    case 9:
        return "\nBad sector count.";
    default:
        log_message(LOG_LEVEL_FATAL, "errmsg_i386_entry2partition: unhandled error\n");
        return "";
    }
}

int get_geometry_from_i386mbr(const uint8_t *sector, int verbose, part_geometry_t *geometry)
{
    if (verbose > 1)
        log_message(LOG_LEVEL_TRACE, "get_geometry_from_i386mbr\n");
    // Returns 1 only when the 0x55AA mark is missing. Every other outcome returns 0 and leaves the
    // verdict in geometry.
    if (!has_boot_signature(sector))
        return 1;
    uint32_t heads = 0;
    uint32_t sectors = 0;
    for (unsigned i = 0; i < 4; i++) {
        const i386_entry_t entry = i386_entry_get(sector, i);
        if (entry.sys_ind == 0)
            continue;
        // Heads come from the largest end head plus one, and sectors per track from the largest
        // end sector. End head 254 with end sector 63 gives 255 heads and 63 sectors.
        heads = std::max<uint32_t>(heads, entry.end_head + 1u);
        sectors = std::max<uint32_t>(sectors, entry.end_sector & 0x3Fu);
    }
    const bool usual_heads =
        heads == 16 || heads == 32 || heads == 64 || heads == 128 || heads == 240 || heads == 255;
    // 32 sectors is accepted with any head count, but 63 only with a usual one. For example, 63
    // sectors with 100 heads is rejected.
    if (sectors == 32 || (sectors == 63 && usual_heads)) {
        log_message(LOG_LEVEL_INFO, "Geometry from i386 MBR: head=%u sector=%u\n", heads, sectors);
        geometry->heads_per_cylinder = heads;
        geometry->sectors_per_head = sectors;
        return 0;
    }
    if (sectors != 0)
        log_message(LOG_LEVEL_WARNING, "Geometry from i386 MBR: head=%u sector=%u\n", heads, sectors);
    // An unusual or empty result sets the geometry to 0/0, after a warning only when some sector
    // count was seen.
    geometry->heads_per_cylinder = 0;
    geometry->sectors_per_head = 0;
    return 0;
}

int recover_i386_logical(const uint8_t *sector, disk_dev_t *disk, part_rec_t *partition)
{
    // Only Intel records are handled. part_offset must already hold the table sector's place,
    // which becomes the base for the entry.
    if (partition->arch != &arch_i386)
        return 1;
    // A chain sector may hold its link first.
    const i386_entry_t entry = i386_entry_get(sector, is_extended_i386(sector[I386_ENTRIES_OFFSET + 4]) ? 1 : 0);
    // Only FAT and NTFS/exFAT family types are accepted as a logical's data entry; anything else
    // returns 1.
    switch (entry.sys_ind) {
    case 0x01: case 0x04: case 0x06: case 0x07: case 0x0B: case 0x0C: case 0x0E:
        break;
    default:
        return 1;
    }
    if (partition->part_offset == 0)
        return 1;
    // Built as deleted with order 0, with no verbose output or header saving. The order is then
    // replaced by PART_ORDER_NONE.
    i386_entry_to_partition(disk, partition, partition->part_offset, &entry, STATUS_DELETED, 0, 0, 0);
    partition->order = PART_ORDER_NONE;
    return 0;
}
