#pragma once
// The Intel (MBR) table beyond its format record: the entry decoder and encoder, the
// reader's rules, the position rules and the editing road (table_i386.cpp,
// table_i386_entry.cpp, table_i386_read.cpp, table_i386_write.cpp,
// table_i386_boot_code.cpp). The GPT writer's protective MBR goes through it too.
#include <cstdint>
#include <cstring>

#include "file_recovery/partition/partition.h"

#define I386_ENTRIES_OFFSET 446u
#define I386_ENTRY_SIZE 16u
#define I386_BOOT_CODE_SIZE 440u

// One 16-byte entry as it lies in the sector (byte fields only, so any address holds one).
struct i386_entry_t {
    uint8_t boot_ind;
    uint8_t head;
    uint8_t sector;  // bits 0-5 sector, bits 6-7 cylinder bits 8-9
    uint8_t cyl;     // cylinder bits 0-7
    uint8_t sys_ind; // type byte
    uint8_t end_head;
    uint8_t end_sector;
    uint8_t end_cyl;
    uint8_t start_sect[4]; // little-endian, relative to a base
    uint8_t nr_sects[4];
};
static_assert(sizeof(i386_entry_t) == I386_ENTRY_SIZE, "an entry is 16 bytes");

// Entry i (0 to 3) of a table sector, copied out and back.
inline i386_entry_t i386_entry_get(const uint8_t *sector, unsigned i)
{
    i386_entry_t entry;
    memcpy(&entry, sector + I386_ENTRIES_OFFSET + i * I386_ENTRY_SIZE, sizeof(entry));
    return entry;
}
inline void i386_entry_put(uint8_t *sector, unsigned i, const i386_entry_t &entry)
{
    memcpy(sector + I386_ENTRIES_OFFSET + i * I386_ENTRY_SIZE, &entry, sizeof(entry));
}
uint32_t i386_start_sect(const i386_entry_t *entry);
uint32_t i386_nr_sects(const i386_entry_t *entry);
// 0x05, 0x0F, 0x85.
int is_extended_i386(uint32_t type);

// Decodes an entry relative to base into the record (reset for Intel first), checks it
// against the disk geometry (entry_error) and lets the format check its file system.
int i386_entry_to_partition(disk_dev_t *disk, part_rec_t *partition, uint64_t base, const i386_entry_t *entry,
                            uint32_t status, uint32_t order, int verbose, int saveheader);
// Encodes the record relative to base: 32-bit fields that overflow become 0xFFFFFFFF,
// CHS past cylinder 1023 the 1023/H-1/S marker.
void partition_to_i386_entry(const disk_dev_t *disk, const part_rec_t *partition, uint64_t base,
                             i386_entry_t *entry);
void log_i386_entry(const i386_entry_t *entry);
const char *errmsg_i386_entry2partition(uint32_t code);
// The name of a type byte, or null.
const char *i386_type_name(uint32_t type);

// The format's reader and file-system check (its record's first and fifth operations).
part_node_t *read_part_i386(disk_dev_t *disk, int verbose, int saveheader);
int check_part_i386(disk_dev_t *disk, int verbose, part_rec_t *partition, int saveheader);
// The reader's steps, each adding its findings to the screen buffer.
void test_MBR_data(const part_node_t *list);
part_node_t *test_logical(disk_dev_t *disk, part_node_t *list, int verbose, int saveheader);
int get_geometry_from_i386mbr(const uint8_t *sector, int verbose, part_geometry_t *geometry);

// Position rule: a partition may be Logical unless it starts on head 0 or at cylinder
// 0, head 1, sector 1 (where a partitioning tool puts a primary).
int i386_may_be_logical(const disk_dev_t *disk, const part_rec_t *partition);

// Editing road.
int test_structure_i386(const part_node_t *list);
void rebuild_structure_i386_verbose(disk_dev_t *disk, part_node_t *list, int verbose);
int write_part_i386(disk_dev_t *disk, const part_node_t *list, int ro, int verbose);
int write_mbr_i386(disk_dev_t *disk, const part_node_t *list, int ro, int verbose);
int write_all_log_i386(disk_dev_t *disk, const part_node_t *list, int ro, int verbose);
void log_sector_difference(const uint8_t *sector, const uint8_t *old_sector);
int write_boot_code_i386(disk_dev_t *disk);
int erase_table_i386(disk_dev_t *disk);

// Our own real-mode boot program (tables/mbr_boot.asm): it loads the active
// partition's boot sector to 0x7C00 and starts it.
extern const uint8_t i386_boot_code[I386_BOOT_CODE_SIZE];
