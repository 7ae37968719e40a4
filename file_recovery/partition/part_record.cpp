/*
 * Creates blank partition records and list nodes for them. new_partition takes zeroed memory and
 * then sets the defaults through reset_partition, so a record begins with empty labels, Deleted
 * status, no order and the given format. reset_partition leaves part_offset and part_type_humax as
 * they were, so a fresh record gets zero for those two only from the zeroed allocation.
 * new_part_node only wraps a record and leaves prev and next null.
 */
#include "file_recovery/partition/part_list.h"

#include "file_recovery/disk/alloc.h"

#include <cstring>

part_rec_t *new_partition(const part_table_t *arch)
{
    auto *partition = static_cast<part_rec_t *>(zalloc_or_die(sizeof(part_rec_t)));
    reset_partition(partition, arch);
    return partition;
}

void reset_partition(part_rec_t *partition, const part_table_t *arch)
{
    partition->fs_label[0] = '\0';
    partition->part_label[0] = '\0';
    partition->info[0] = '\0';
    partition->part_size = 0;
    partition->sb_primary_offset = 0;
    partition->sb_offset = 0;
    partition->sb_size = 0;
    partition->blocksize = 0;
    memset(&partition->part_guid, 0, sizeof(partition->part_guid));
    memset(&partition->part_type_gpt, 0, sizeof(partition->part_type_gpt));
    partition->part_type_i386 = 0;
    partition->part_type_mac = 8;   // "Unknown"
    partition->part_type_sun = 255; // no slot tag
    partition->part_type_xbox = 0;
    partition->upart_type = 0;
    // Every record starts as Deleted; a reader or add_partition sets the real status later.
    partition->status = STATUS_DELETED;
    partition->order = PART_ORDER_NONE;
    partition->entry_error = 0;
    partition->arch = arch;
}

// The node points at the record but does not copy it; prev, next and removal_mark start at zero
// from the allocation.
part_node_t *new_part_node(part_rec_t *partition)
{
    auto *node = static_cast<part_node_t *>(zalloc_or_die(sizeof(part_node_t)));
    node->part = partition;
    return node;
}
