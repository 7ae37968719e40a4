// The Humax table: sector 0 stored as 32-bit words with their bytes reversed, four
// entries of start and size in sectors.
#include "file_recovery/disk/log.h"
#include "file_recovery/disk/screen_buffer.h"
#include "file_recovery/fs/fs_util.h"
#include "file_recovery/partition/part_list.h"
#include "file_recovery/tables/part_tables.h"

#define HUMAX_ENTRIES_OFFSET 448u
#define HUMAX_ENTRY_SIZE 16u

// A 32-bit value from four bytes of the converted sector, most significant first.
static uint32_t humax_u32(const uint8_t *s, uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    // Any four byte positions can be picked, so a field can be gathered from two separate byte
    // pairs of an entry. For example, entry 1 (b = 464) takes its size from bytes 465, 464, 471
    // and 470.
    return static_cast<uint32_t>(s[a]) << 24 | static_cast<uint32_t>(s[b]) << 16 | static_cast<uint32_t>(s[c]) << 8 |
           s[d];
}

static part_node_t *read_part_humax(disk_dev_t *disk, int verbose, int saveheader)
{
    screen_buffer_reset();
    // The layout has fixed 512-byte offsets, so a smaller sector cannot hold it.
    if (disk->sector_size < 512)
        return nullptr;
    uint8_t raw[512];
    if (!disk_read_exact(disk, raw, sizeof(raw), 0)) {
        screen_buffer_add("\nPartition: Read error\n");
        return nullptr;
    }
    // The signature is looked for as the bytes lie on the disk: after the word reversal
    // an ordinary boot sector's 55 AA at 510 would read as a Humax signature at 508.
    if (raw[508] != 0xAA || raw[509] != 0x55) {
        screen_buffer_add("Bad HUMAX partition\n");
        return nullptr;
    }
    uint8_t sector[512];
    // Each group of four bytes is reversed: raw 11 22 33 44 becomes 44 33 22 11.
    for (uint32_t i = 0; i < sizeof(raw); i += 4)
        for (uint32_t j = 0; j < 4; j++)
            sector[i + j] = raw[i + 3 - j];
    dump_hex(sector, sizeof(sector));
    part_node_t *list = nullptr;
    for (uint32_t k = 0; k < 4; k++) {
        const uint32_t b = HUMAX_ENTRIES_OFFSET + HUMAX_ENTRY_SIZE * k;
        const uint32_t size = humax_u32(sector, b + 1, b, b + 7, b + 6);
        const uint32_t start = humax_u32(sector, b + 9, b + 8, b + 15, b + 14);
        // An entry with size 0 is skipped, but later entries keep their slot number k + 1.
        if (size == 0)
            continue;
        part_rec_t *p = new_partition(&arch_humax);
        p->part_type_humax = 1;
        p->order = k + 1;
        // The multiplication is done in 64 bits, because a 32-bit sector count times the sector
        // size can exceed 32 bits.
        p->part_offset = static_cast<uint64_t>(start) * disk->sector_size;
        p->part_size = static_cast<uint64_t>(size) * disk->sector_size;
        p->status = STATUS_PRIM;
        list = part_add_checked(disk, list, p, verbose, saveheader);
    }
    return list;
}

// Primaries are numbered from 0 in list order. Any other status is logged at fatal level and keeps
// its order.
static part_node_t *init_part_order_humax(const disk_dev_t *, part_node_t *list)
{
    uint32_t order = 0;
    for (part_node_t *node = list; node != nullptr; node = node->next) {
        if (node->part->status == STATUS_PRIM)
            node->part->order = order++;
        else
            log_message(LOG_LEVEL_FATAL, "init_part_order_humax: severe error\n");
    }
    return list;
}

// More than four primaries gives 1. Deleted records are neither counted nor logged. Otherwise the
// result comes from part_test_overlap.
static int test_structure_humax(const part_node_t *list)
{
    unsigned primary = 0;
    for (const part_node_t *node = list; node != nullptr; node = node->next) {
        if (node->part->status == STATUS_PRIM)
            primary++;
        else if (node->part->status != STATUS_DELETED)
            log_message(LOG_LEVEL_FATAL, "test_structure_humax: severe error\n");
    }
    if (primary > 4)
        return 1;
    return part_test_overlap(list);
}

static uint32_t get_type_code_humax(const part_rec_t *partition)
{
    return partition->part_type_humax;
}

static const char *type_name_humax(const part_rec_t *)
{
    return "Partition";
}

// Writing goes to part_write_refused. Both status-step slots use part_toggle_status. The geometry,
// file-system check, boot code, set-type, erase and known-type slots are null.
const part_table_t arch_humax = {
    "Humax",
    "partition_humax",
    "                P=Primary  D=Deleted",
    read_part_humax,
    part_write_refused,
    init_part_order_humax,
    nullptr,
    nullptr,
    nullptr,
    part_toggle_status,
    part_toggle_status,
    test_structure_humax,
    get_type_code_humax,
    nullptr,
    part_rebuild_by_overlap,
    nullptr,
    type_name_humax,
    nullptr,
};
