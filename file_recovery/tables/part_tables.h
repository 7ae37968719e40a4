#pragma once
// The partition-table formats, the autodetection that picks one for a disk, and the
// operations several formats share (autodetect.cpp, table_*.cpp, part_table_shared.cpp).
#include <cstdint>

#include "file_recovery/partition/partition.h"

// None: the whole disk as one partition. Whoever builds a volume list gives its disks
// this table until the autodetection has chosen.
extern const part_table_t arch_none;
extern const part_table_t arch_i386;
extern const part_table_t arch_gpt;
extern const part_table_t arch_mac;
extern const part_table_t arch_sun;
extern const part_table_t arch_humax;
extern const part_table_t arch_xbox;

// Chooses the disk's format: None when its probes recognise what the whole disk holds,
// otherwise the first of XBox, EFI GPT, Humax, Intel, Sun and Mac whose reader finds a
// table, and None by default. Sets arch, detected_arch (null for the default) and unit.
void detect_partition_table(disk_dev_t *disk);
// unit 1 (sector numbers) for Mac, EFI GPT, Humax and 1-head-1-sector disks, else 2.
void choose_display_unit(disk_dev_t *disk);

// Shared operations of the XBox, Mac, Sun, EFI GPT and Humax formats.
int part_test_overlap(const part_node_t *list);                                   // test_structure
void part_toggle_status(const disk_dev_t *disk, part_rec_t *partition);            // prev/next_status
void part_rebuild_by_overlap(disk_dev_t *disk, part_node_t *list);                 // rebuild_structure
int part_write_refused(disk_dev_t *disk, const part_node_t *list, int ro, int verbose); // write_part
part_node_t *part_order_unchanged(const disk_dev_t *disk, part_node_t *list);      // init_part_order

// A reader's step for one partition: the format's check (when it has one) and the
// partition line into the screen buffer.
void part_check_partition(disk_dev_t *disk, part_rec_t *partition, int verbose, int saveheader);
// The same, then the partition's place in the list (a merged record is freed). For the
// formats whose tables hold a few entries; a reader of a table that may list thousands
// gathers its records and links them once (partition_list_from).
part_node_t *part_add_checked(disk_dev_t *disk, part_node_t *list, part_rec_t *partition, int verbose,
                              int saveheader);
// What a format's check_part reports when the check fails: "<who> failed for partition
// type %02X" in the log, the partition line into the screen buffer, and the header log
// when asked for.
void part_check_failed(disk_dev_t *disk, int verbose, const part_rec_t *partition, int saveheader, const char *who,
                       uint32_t type);
// What a format's check_part logs for a type code it has no test for.
void part_check_untested(int verbose, const part_rec_t *partition, const char *who, uint32_t type);

// A type code's name in a format's table of names, or null.
struct part_type_name_t {
    uint32_t code;
    const char *name;
};
const char *part_type_name_of(const part_type_name_t *rows, unsigned count, uint32_t code);

// The Intel entry decoder for a logical partition's table sector found by a search.
int recover_i386_logical(const uint8_t *sector, disk_dev_t *disk, part_rec_t *partition);
