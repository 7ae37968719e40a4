/*
 * Holds the shared partition data: the per-partition record, the doubly linked node that puts
 * records in a list, a disk geometry triple, and the per-format record of operations. Each
 * part_rec_t points back at its format record through arch, and callers reach format-specific
 * behaviour only through that record's function pointers.
 */
#pragma once
// Partition records, the sorted partition list and the partition-table format record.
#include <cstdint>

#include "file_recovery/disk/disk.h"

struct part_table_t;

struct guid_t {
    uint8_t bytes[16];
};

// Partition status codes.
enum : uint32_t {
    STATUS_DELETED = 0,
    STATUS_PRIM = 1,
    STATUS_PRIM_BOOT = 2,
    STATUS_LOG = 3,
    STATUS_EXT = 4,
    STATUS_EXT_IN_EXT = 5,
};

// The order value that means no order is assigned yet; reset_partition gives it to every record.
#define PART_ORDER_NONE 255u

struct part_rec_t {
    char fs_label[128];
    char part_label[128];
    char info[128];
    // Byte offset of the partition on the disk; add_partition sets it to the first sector times
    // the sector size.
    uint64_t part_offset;
    uint64_t part_size;
    // The superblock offsets are relative to part_offset: the console adds part_offset to both
    // before it redirects sb_size bytes from the primary copy to the backup one.
    uint64_t sb_primary_offset;
    uint64_t sb_offset;
    uint32_t sb_size;
    uint32_t blocksize;
    guid_t part_guid;
    guid_t part_type_gpt;
    uint32_t part_type_humax;
    uint32_t part_type_i386;
    uint32_t part_type_mac;
    uint32_t part_type_sun;
    uint32_t part_type_xbox;
    // File-system type code; autodetection treats 0 on the None format's partition as nothing
    // recognised.
    uint32_t upart_type;
    uint32_t status;
    uint32_t order;
    uint32_t entry_error;
    const part_table_t *arch;
};

struct part_node_t {
    part_rec_t *part;
    part_node_t *prev;
    part_node_t *next;
    uint32_t removal_mark;
};

struct part_geometry_t {
    uint32_t heads_per_cylinder;
    uint32_t sectors_per_head;
    uint32_t bytes_per_sector;
};

// One static record per partition-table format; a missing operation is null.
struct part_table_t {
    const char *name;
    const char *option_name;
    const char *legend;
    // Returns null when the disk holds no table of this format, which is how autodetection moves
    // on to the next one.
    part_node_t *(*read_part)(disk_dev_t *disk, int verbose, int saveheader);
    int (*write_part)(disk_dev_t *disk, const part_node_t *list, int ro, int verbose);
    part_node_t *(*init_part_order)(const disk_dev_t *disk, part_node_t *list);
    int (*geometry_from_sector0)(const uint8_t *sector0, int verbose, part_geometry_t *geometry);
    int (*check_part)(disk_dev_t *disk, int verbose, part_rec_t *partition, int saveheader);
    int (*write_boot_code)(disk_dev_t *disk);
    void (*prev_status)(const disk_dev_t *disk, part_rec_t *partition);
    void (*next_status)(const disk_dev_t *disk, part_rec_t *partition);
    // 0 when the list's structure is acceptable; add_partition keeps a status only while this
    // stays 0.
    int (*test_structure)(const part_node_t *list);
    uint32_t (*get_type_code)(const part_rec_t *partition);
    int (*set_type_code)(part_rec_t *partition, uint32_t code);
    void (*rebuild_structure)(disk_dev_t *disk, part_node_t *list);
    int (*erase_table)(disk_dev_t *disk);
    const char *(*type_name)(const part_rec_t *partition);
    int (*has_known_type)(const part_rec_t *partition);
};
