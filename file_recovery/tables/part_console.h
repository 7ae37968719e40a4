#pragma once
// Editing partitions by hand from a command string, and the console that lists a disk's
// partitions and the files of a chosen one (part_commands.cpp, part_console.cpp). No
// road of the scan calls them.
//
// A command string is comma-separated tokens read through a cursor: each parser moves
// *cursor past what it took, to the next comma or the text's end.
#include <cstdint>

#include "file_recovery/partition/partition.h"

// Reads a hexadecimal type code and gives it to the partition's format; an EFI GPT
// partition takes it as its file-system type (upart_type). Formats without a type
// setter ignore it; nothing happens without a cursor.
void change_part_type_cmd(disk_dev_t *disk, part_rec_t *partition, const char **cursor);

// A decimal number from the cursor, taken when minimum equals maximum or it lies
// between them; otherwise (or when it overflows 64 bits) the prompt, the bounds and
// "Invalid value" go to the log and the default is returned, as it is without text.
uint64_t parse_ranged_number(const char **cursor, uint64_t def, uint64_t minimum, uint64_t maximum, const char *prompt,
                             ...) __attribute__((format(printf, 5, 6)));

// A partition of the format from tokens "c,", "C," (start and end cylinder), "h,", "H,"
// (heads), "s,", "S," (sectors) and "T," (type) up to the first other one: Intel by
// cylinder, head and sector; Sun and Humax by cylinder; EFI GPT, Mac and XBox by
// absolute sector. Dropped (the list returned as it was) when its end is not after its
// start or its type code is 0; otherwise inserted with the first status the format's
// structure test accepts (Deleted when none is).
part_node_t *add_partition_i386(part_node_t *list, disk_dev_t *disk, const char **cursor);
part_node_t *add_partition_gpt(part_node_t *list, disk_dev_t *disk, const char **cursor);
part_node_t *add_partition_mac(part_node_t *list, disk_dev_t *disk, const char **cursor);
part_node_t *add_partition_sun(part_node_t *list, disk_dev_t *disk, const char **cursor);
part_node_t *add_partition_humax(part_node_t *list, disk_dev_t *disk, const char **cursor);
part_node_t *add_partition_xbox(part_node_t *list, disk_dev_t *disk, const char **cursor);

// "seq:<n>" and the partition line of each partition, numbered from 1.
void print_partitions_numbered(disk_dev_t *disk, const part_node_t *list);

// Lists the disk's table, reads a number from standard input and lists that
// partition's files (the first partition's when the number matches none), its
// superblock read from its backup copy while it is listed.
void interface_advanced_console(disk_dev_t *disk, int verbose);

// Lists the disk's table and walks the command string: a number selects the partition
// of that order. Returns the label of the superblock command for the last selected
// partition, or null when none was selected.
const char *run_advanced_commands(disk_dev_t *disk, int verbose, const char **cursor);
