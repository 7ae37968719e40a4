// The XBox layout: no table, five partitions at fixed places, marked by "BRFR" at byte
// 1536 of the disk.
#include "file_recovery/disk/log.h"
#include "file_recovery/disk/screen_buffer.h"
#include "file_recovery/fs/fat/fat.h"
#include "file_recovery/fs/fs_util.h"
#include "file_recovery/partition/part_list.h"
#include "file_recovery/tables/part_tables.h"

#include <cstring>

// The starts ascend; each partition runs up to the next start, or to the disk's end.
static const uint64_t g_xbox_starts[] = {0x80000, 0x2EE80000, 0x5DC80000, 0x8CA80000, 0xABE80000};
static const unsigned XBOX_PARTS = sizeof(g_xbox_starts) / sizeof(g_xbox_starts[0]);

static const part_type_name_t g_xbox_names[] = {
    {0, "Unknown"},
    {1, "FATX"},
};

static part_node_t *read_part_xbox(disk_dev_t *disk, int verbose, int saveheader)
{
    screen_buffer_reset();
    uint8_t head[2048];
    // One read of 2048 bytes covers the 4-byte signature at offset 1536.
    if (!disk_read_exact(disk, head, sizeof(head), 0))
        return nullptr;
    if (memcmp(head + 1536, "BRFR", 4) != 0) {
        screen_buffer_add("\nBad XBOX partition, invalid signature\n");
        return nullptr;
    }
    part_node_t *list = nullptr;
    // The walk stops at the first start at or past the disk's end. A disk of 0x80000 bytes or less
    // therefore gives an empty list, even with a valid signature.
    for (unsigned i = 0; i < XBOX_PARTS && g_xbox_starts[i] < disk->disk_size; i++) {
        const uint64_t end =
            i + 1 < XBOX_PARTS && g_xbox_starts[i + 1] < disk->disk_size ? g_xbox_starts[i + 1] : disk->disk_size;
        part_rec_t *p = new_partition(&arch_xbox);
        // Every partition found is typed 1, so check_part_xbox runs the FATX probe on each. The
        // order numbers start at 1.
        p->part_type_xbox = 1;
        p->order = i + 1;
        p->part_offset = g_xbox_starts[i];
        p->part_size = end - g_xbox_starts[i];
        p->status = STATUS_PRIM;
        list = part_add_checked(disk, list, p, verbose, saveheader);
    }
    return list;
}

static int check_part_xbox(disk_dev_t *disk, int verbose, part_rec_t *partition, int saveheader)
{
    // A type other than 1, set through set_type_code_xbox, is not probed and is reported as
    // untested with result 0.
    if (partition->part_type_xbox != 1) {
        part_check_untested(verbose, partition, "check_part_xbox", partition->part_type_xbox);
        return 0;
    }
    const int ret = check_FATX(disk, partition, verbose);
    if (ret != 0) {
        screen_buffer_add("Invalid FATX signature\n");
        part_check_failed(disk, verbose, partition, saveheader, "check_part_xbox", partition->part_type_xbox);
    }
    return ret;
}

static uint32_t get_type_code_xbox(const part_rec_t *partition)
{
    return partition->part_type_xbox;
}

static int set_type_code_xbox(part_rec_t *partition, uint32_t code)
{
    // Codes 1 to 255 are stored, even those without a name in g_xbox_names; other codes return 1.
    if (code == 0 || code > 255)
        return 1;
    partition->part_type_xbox = code;
    return 0;
}

static const char *type_name_xbox(const part_rec_t *partition)
{
    return part_type_name_of(g_xbox_names, sizeof(g_xbox_names) / sizeof(g_xbox_names[0]), partition->part_type_xbox);
}

static int is_known_type_xbox(const part_rec_t *partition)
{
    // Only type 0 counts as unknown.
    return partition->part_type_xbox != 0 ? 1 : 0;
}

const part_table_t arch_xbox = {
    "XBox",
    "partition_xbox",
    "                P=Primary  D=Deleted",
    read_part_xbox,
    part_write_refused,
    part_order_unchanged,
    nullptr,
    check_part_xbox,
    nullptr,
    part_toggle_status,
    part_toggle_status,
    part_test_overlap,
    get_type_code_xbox,
    set_type_code_xbox,
    part_rebuild_by_overlap,
    nullptr,
    type_name_xbox,
    is_known_type_xbox,
};
