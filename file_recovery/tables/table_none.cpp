// The None format: the whole disk is one partition, typed by what its probes recognise.
#include "file_recovery/tables/table_none.h"

#include "file_recovery/fs/fat/fat.h"
#include "file_recovery/fs/fs_opener.h"
#include "file_recovery/fs/fs_util.h"
#include "file_recovery/partition/fs_types.h"
#include "file_recovery/tables/part_tables.h"

// The save-header argument is ignored; the result is whatever the recognised file system's check
// returns.
int check_part_none(disk_dev_t *disk, int verbose, part_rec_t *partition, int)
{
    return check_recognised_fs(disk, partition, verbose);
}

int get_geometry_from_none(const uint8_t *sector0, int, part_geometry_t *geometry)
{
    const uint32_t secs_track = le16_at(sector0, FAT_BS_SECS_TRACK);
    const uint32_t heads = le16_at(sector0, FAT_BS_HEADS);
    const uint32_t sector_size = le16_at(sector0, FAT_BS_SECTOR_SIZE);
    // The geometry is taken only from a sector with a boot signature and plausible fields;
    // otherwise geometry is left as it was. For example, 63 sectors, 255 heads and 512 bytes are
    // accepted, while a sector size of 520 is rejected as not a multiple of 512; 4096 passes.
    if (has_boot_signature(sector0) && secs_track >= 1 && secs_track <= 63 && heads >= 1 && heads <= 255 &&
        sector_size != 0 && sector_size % 512 == 0) {
        geometry->sectors_per_head = secs_track;
        geometry->heads_per_cylinder = heads;
        geometry->bytes_per_sector = sector_size;
    }
    // The result is 0 whether or not the geometry was filled in.
    return 0;
}

// Both status slots of arch_none use this, so the whole-disk partition's status cannot be changed.
static void status_unchanged(const disk_dev_t *, part_rec_t *)
{
}

// The structure test always passes, as a single whole-disk partition cannot overlap another.
static int test_structure_none(const part_node_t *)
{
    return 0;
}

static uint32_t get_type_code_none(const part_rec_t *partition)
{
    return partition->upart_type;
}

// Unlike the other formats, any code is accepted, including 0, and 0 is always returned.
static int set_type_code_none(part_rec_t *partition, uint32_t code)
{
    partition->upart_type = code;
    return 0;
}

static void rebuild_structure_none(disk_dev_t *, part_node_t *list)
{
    // Every node in the list becomes primary, whatever its status was before.
    for (part_node_t *node = list; node != nullptr; node = node->next)
        node->part->status = STATUS_PRIM;
}

static const char *type_name_none(const part_rec_t *partition)
{
    return fs_type_name(partition->upart_type);
}

// Every type counts as known, so none is flagged as unknown.
static int has_known_type_none(const part_rec_t *)
{
    return 1;
}

const part_table_t arch_none = {
    "None",
    "partition_none",
    nullptr,
    read_part_none,
    nullptr, // the whole-disk view has no table to write
    part_order_unchanged,
    get_geometry_from_none,
    check_part_none,
    nullptr,
    status_unchanged,
    status_unchanged,
    test_structure_none,
    get_type_code_none,
    set_type_code_none,
    rebuild_structure_none,
    nullptr,
    type_name_none,
    has_known_type_none,
};
