#pragma once
// Partition records and the partition list kept in ascending order of offset
// (part_record.cpp, part_list.cpp).
#include <cstddef>
#include <cstdint>

#include "file_recovery/partition/partition.h"

// A zeroed record passed through reset_partition.
part_rec_t *new_partition(const part_table_t *arch);
// Clears everything but part_offset and part_type_humax; the table type codes take
// their "none" values and arch becomes the given format.
void reset_partition(part_rec_t *partition, const part_table_t *arch);
part_node_t *new_part_node(part_rec_t *partition);

// Inserts the record in offset, size (and, when forced, sb_offset) order and returns
// the list's head. Unforced, a record equal to the one it would precede in place, size
// and table type codes is merged instead: nothing is inserted, *merged becomes 1 and
// the record stays the caller's to free.
part_node_t *insert_partition_sorted(part_node_t *list, part_rec_t *partition, int force, int *merged);
// Unforced insertion that takes the record: one merged away is freed at once.
part_node_t *insert_partition_or_free(part_node_t *list, part_rec_t *partition);
// The list that inserting records[0..count) one by one into an empty list gives, with
// the same order and merges, built at the cost of one sort whatever the records' order
// (a table read from a disk may list any number in any order). Unforced, a record
// merged away is freed when free_merged is set, else left to its owner.
part_node_t *partition_list_from(part_rec_t *const *records, size_t count, int force, int free_merged);
// A new list holding the old one's records sorted and merged; the old nodes are freed.
part_node_t *sort_partition_list(part_node_t *list);
// A new list (new nodes, the same records) of the records that are not Deleted.
part_node_t *sort_kept_partitions(const part_node_t *list);
void free_partition_list(part_node_t *list);
void free_part_nodes(part_node_t *list);

// 1 when neighbours of a sorted list overlap, or when a Logical partition has no byte
// left for its table sector after the partition before it.
int partitions_overlap(const part_node_t *list);
