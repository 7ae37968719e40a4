// The Sun disk label: sector 0, big-endian, eight slots of start cylinder and sector
// count with their tags, the geometry in the label.
#include "file_recovery/disk/log.h"
#include "file_recovery/disk/screen_buffer.h"
#include "file_recovery/fs/fs_util.h"
#include "file_recovery/fs/linux_family.h"
#include "file_recovery/fs/lvm/lvm.h"
#include "file_recovery/fs/md/md.h"
#include "file_recovery/fs/swap/swap.h"
#include "file_recovery/fs/ufs/ufs.h"
#include "file_recovery/partition/part_list.h"
#include "file_recovery/tables/part_tables.h"

// Tag and slot offsets are laid out per slot. For slot 3, the tag byte is at 143 + 12 = 155, and
// the start cylinder is at 444 + 24 = 468 with the sector count at 472.
#define SUN_TAG(i) (143u + 4u * (i))
#define SUN_HEADS 436u
#define SUN_SECTORS 438u
#define SUN_SLOT(i) (444u + 8u * (i))
#define SUN_SLOTS 8u
#define SUN_TAG_WHOLE_DISK 5u

static const part_type_name_t g_sun_names[] = {
    {0x00, "Empty"},         {0x01, "Boot"},         {0x02, "SunOS root"},   {0x03, "SunOS swap"},
    {0x04, "SunOS usr"},     {0x05, "Whole disk"},   {0x06, "SunOS stand"},  {0x07, "SunOS var"},
    {0x08, "SunOS home"},    {0x09, "SunOS alt."},   {0x0A, "SunOS cachefs"}, {0x82, "Linux swap"},
    {0x83, "Linux native"},  {0x8E, "Linux LVM"},    {0xFD, "Linux raid autodetect"},
};

static part_node_t *read_part_sun(disk_dev_t *disk, int verbose, int saveheader)
{
    screen_buffer_reset();
    // The label is read as one 512-byte sector, so a smaller sector size gives no list before any
    // read.
    if (disk->sector_size < 512)
        return nullptr;
    uint8_t sector[512];
    if (!disk_read_exact(disk, sector, sizeof(sector), 0)) {
        screen_buffer_add("\nPartition: Read error\n");
        return nullptr;
    }
    if (sector[508] != 0xDA || sector[509] != 0xBE) {
        screen_buffer_add("Bad SUN partition\n");
        return nullptr;
    }
    // The cast makes the whole product 64-bit. For example, 16 heads × 63 sectors × 512 bytes =
    // 516096 bytes per cylinder. If heads or sectors is 0, every slot's offset becomes 0.
    const uint64_t cylinder_bytes =
        static_cast<uint64_t>(be16_at(sector, SUN_HEADS)) * be16_at(sector, SUN_SECTORS) * disk->sector_size;
    part_node_t *list = nullptr;
    for (uint32_t i = 0; i < SUN_SLOTS; i++) {
        const uint32_t start_cylinder = be32_at(sector, SUN_SLOT(i));
        const uint32_t count = be32_at(sector, SUN_SLOT(i) + 4);
        const uint8_t tag = sector[SUN_TAG(i)];
        // Whole-disk slots are skipped here because init_part_order_sun adds one covering the
        // whole disk.
        if (count == 0 || tag == 0 || tag == SUN_TAG_WHOLE_DISK)
            continue;
        // A start past 64 bits lies past any disk; such a slot is no partition.
        uint64_t offset, size;
        if (__builtin_mul_overflow(static_cast<uint64_t>(start_cylinder), cylinder_bytes, &offset) ||
            __builtin_mul_overflow(static_cast<uint64_t>(count), static_cast<uint64_t>(disk->sector_size), &size))
            continue;
        part_rec_t *p = new_partition(&arch_sun);
        // The order starts as the slot index; init_part_order_sun renumbers it later.
        p->order = i;
        p->part_type_sun = tag;
        p->part_offset = offset;
        p->part_size = size;
        p->status = STATUS_PRIM;
        list = part_add_checked(disk, list, p, verbose, saveheader);
    }
    return list;
}

static int get_geometry_from_sunmbr(const uint8_t *sector, int verbose, part_geometry_t *geometry)
{
    if (verbose > 1)
        log_message(LOG_LEVEL_TRACE, "get_geometry_from_sunmbr\n");
    // Both fields are overwritten even when the label holds zeros; only the log is skipped when
    // the sector count is 0.
    geometry->heads_per_cylinder = be16_at(sector, SUN_HEADS);
    geometry->sectors_per_head = be16_at(sector, SUN_SECTORS);
    if (geometry->sectors_per_head != 0)
        log_message(LOG_LEVEL_INFO, "Geometry from SUN MBR: head=%u sector=%u\n", geometry->heads_per_cylinder,
                    geometry->sectors_per_head);
    return 0;
}

static part_node_t *init_part_order_sun(const disk_dev_t *disk, part_node_t *list)
{
    uint32_t order = 0;
    for (part_node_t *node = list; node != nullptr; node = node->next) {
        // Primaries are numbered in list order, skipping 2. For example, four primaries get 0, 1,
        // 3 and 4.
        if (node->part->status == STATUS_PRIM || node->part->status == STATUS_PRIM_BOOT) {
            // Slot 2 is the whole disk's.
            if (order == 2)
                order++;
            node->part->order = order++;
        } else {
            // A non-primary record is only logged; it keeps its old order, and the loop goes on.
            log_message(LOG_LEVEL_FATAL, "init_part_order_sun: severe error\n");
        }
    }
    // A whole-disk record with order 2 and the disk's full size is inserted. The returned list
    // replaces the one passed in.
    part_rec_t *whole = new_partition(&arch_sun);
    whole->part_type_sun = SUN_TAG_WHOLE_DISK;
    whole->order = 2;
    whole->part_offset = 0;
    whole->part_size = disk->disk_size;
    whole->status = STATUS_PRIM;
    return insert_partition_or_free(list, whole);
}

static int check_part_sun(disk_dev_t *disk, int verbose, part_rec_t *partition, int saveheader)
{
    const uint32_t code = partition->part_type_sun;
    int ret;
    switch (code) {
    // Only these tags are probed as UFS. Tags 0x03, 0x05 and 0x0A fall to the default and are
    // reported as untested with result 0.
    case 0x01: case 0x02: case 0x04: case 0x06: case 0x07: case 0x08: case 0x09:
        ret = check_ufs(disk, partition, verbose);
        break;
    case 0x82:
        ret = check_Linux_SWAP(disk, partition, verbose);
        break;
    case 0x83:
        ret = check_linux_family(disk, partition, verbose);
        if (ret != 0)
            screen_buffer_add("No EXT2, JFS, Reiser, cramfs or XFS marker\n");
        break;
    case 0x8E:
        ret = check_LVM_or_LVM2(disk, partition, verbose);
        break;
    case 0xFD:
        ret = check_MD(disk, partition, verbose);
        break;
    default:
        part_check_untested(verbose, partition, "check_part_sun", code);
        return 0;
    }
    if (ret != 0)
        part_check_failed(disk, verbose, partition, saveheader, "check_part_sun", code);
    return ret;
}

static uint32_t get_type_code_sun(const part_rec_t *partition)
{
    return partition->part_type_sun;
}

static int set_type_code_sun(part_rec_t *partition, uint32_t code)
{
    // Any code from 1 to 255 is stored; 0 and codes above 255 return 1 and leave the record
    // unchanged.
    if (code == 0 || code > 255)
        return 1;
    partition->part_type_sun = code;
    return 0;
}

static const char *type_name_sun(const part_rec_t *partition)
{
    return part_type_name_of(g_sun_names, sizeof(g_sun_names) / sizeof(g_sun_names[0]), partition->part_type_sun);
}

static int is_known_type_sun(const part_rec_t *partition)
{
    // Only 255 counts as unknown, so the empty tag 0 is reported as known.
    return partition->part_type_sun != 255 ? 1 : 0;
}

const part_table_t arch_sun = {
    "Sun",
    "partition_sun",
    "                P=Primary  D=Deleted",
    read_part_sun,
    part_write_refused,
    init_part_order_sun,
    get_geometry_from_sunmbr,
    check_part_sun,
    nullptr,
    part_toggle_status,
    part_toggle_status,
    part_test_overlap,
    get_type_code_sun,
    set_type_code_sun,
    part_rebuild_by_overlap,
    nullptr,
    type_name_sun,
    is_known_type_sun,
};
