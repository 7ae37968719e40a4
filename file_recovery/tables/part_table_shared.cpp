/*
 * Shared operations that several partition-table formats plug into their format records, plus the
 * per-partition check, failure logging and type-name lookup that their readers and checks call.
 * The overlap test and the rebuild each build a separate node list from the records and free it
 * before returning; the rebuild changes only removal marks and statuses on the caller's records.
 * part_check_partition runs the format's check and always writes the partition line to the screen
 * buffer. part_add_checked then inserts the record, which may free it.
 */
#include "file_recovery/disk/log.h"
#include "file_recovery/disk/screen_buffer.h"
#include "file_recovery/partition/part_line.h"
#include "file_recovery/partition/part_list.h"
#include "file_recovery/partition/part_logs.h"
#include "file_recovery/tables/part_tables.h"

#include <cstdint>
#include <vector>

int part_test_overlap(const part_node_t *list)
{
    // The test runs on the node list that sort_kept_partitions builds from the input, and that
    // list is freed here, so the returned value is all the caller gets.
    part_node_t *kept = sort_kept_partitions(list);
    int res = partitions_overlap(kept);
    free_part_nodes(kept);
    return res;
}

void part_toggle_status(const disk_dev_t *, part_rec_t *partition)
{
    // Deleted becomes primary and any other status becomes deleted, so one function serves both
    // status steps.
    partition->status = partition->status == STATUS_DELETED ? STATUS_PRIM : STATUS_DELETED;
}

void part_rebuild_by_overlap(disk_dev_t *disk, part_node_t *list)
{
    // Both records of every pair a (earlier), b (later) with a's end at or past b's start
    // are marked: b when some earlier record ends at or past its start, a when some later
    // one starts at or before its end. One pass each way, whatever the list holds.
    uint64_t latest_end = 0;
    bool any_before = false;
    part_node_t *tail = nullptr;
    for (part_node_t *n = list; n != nullptr; n = n->next) {
        // Every node's mark is reassigned here, so no mark survives from an earlier call.
        // latest_end is the largest end among earlier nodes. Example: a at 0 size 100 (end 99), b
        // at 50 size 100 (end 149), c at 200 size 10. b gets 1, a and c get 0. The backward pass
        // then marks a, since its end 99 reaches b's start 50, and c stays unmarked.
        n->removal_mark = any_before && latest_end >= n->part->part_offset ? 1 : 0;
        const uint64_t end = n->part->part_offset + n->part->part_size - 1;
        if (!any_before || end > latest_end)
            latest_end = end;
        any_before = true;
        tail = n;
    }
    uint64_t earliest_start = UINT64_MAX;
    bool any_after = false;
    // Walks from the last node back, with earliest_start the smallest start among later nodes;
    // this pass only adds marks.
    for (part_node_t *n = tail; n != nullptr; n = n->prev) {
        if (any_after && n->part->part_offset + n->part->part_size - 1 >= earliest_start)
            n->removal_mark = 1;
        if (n->part->part_offset < earliest_start)
            earliest_start = n->part->part_offset;
        any_after = true;
    }
    // Only unmarked records go into the new list and are set primary; marked records keep whatever
    // status they had.
    std::vector<part_rec_t *> unmarked;
    for (part_node_t *n = list; n != nullptr; n = n->next)
        if (n->removal_mark == 0)
            unmarked.push_back(n->part);
    part_node_t *kept = partition_list_from(unmarked.data(), unmarked.size(), 0, 0);
    for (part_node_t *n = kept; n != nullptr; n = n->next)
        n->part->status = STATUS_PRIM;
    // A nonzero result from the format's structure test turns every kept record to deleted; a
    // format without a test leaves them primary.
    if (disk->arch != nullptr && disk->arch->test_structure != nullptr && disk->arch->test_structure(kept) != 0)
        for (part_node_t *n = kept; n != nullptr; n = n->next)
            n->part->status = STATUS_DELETED;
    free_part_nodes(kept);
}

int part_write_refused(disk_dev_t *, const part_node_t *, int ro, int)
{
    // Nothing is written: the result is 0 only when ro is nonzero, and -1 otherwise.
    return ro ? 0 : -1;
}

part_node_t *part_order_unchanged(const disk_dev_t *, part_node_t *list)
{
    return list;
}

void part_check_partition(disk_dev_t *disk, part_rec_t *partition, int verbose, int saveheader)
{
    // The check is chosen by partition->arch, not disk->arch, and its result is ignored, so the
    // line is added whether or not the check passed.
    if (partition->arch->check_part != nullptr)
        partition->arch->check_part(disk, verbose, partition, saveheader);
    screen_buffer_add("%s\n", format_partition_line(disk, partition));
}

part_node_t *part_add_checked(disk_dev_t *disk, part_node_t *list, part_rec_t *partition, int verbose,
                              int saveheader)
{
    // The check must run before the insertion, because the insertion may free a merged record;
    // afterwards the caller uses the returned list and not partition.
    part_check_partition(disk, partition, verbose, saveheader);
    return insert_partition_or_free(list, partition);
}

void part_check_failed(disk_dev_t *disk, int verbose, const part_rec_t *partition, int saveheader, const char *who,
                       uint32_t type)
{
    log_message(LOG_LEVEL_ERROR, "%s failed for partition type %02X\n", who, type);
    screen_buffer_add("%s\n", format_partition_line(disk, partition));
    // The header is saved only for a positive saveheader.
    if (saveheader > 0)
        save_header(disk, partition, verbose);
}

void part_check_untested(int verbose, const part_rec_t *partition, const char *who, uint32_t type)
{
    // Silent unless verbose is positive.
    if (verbose > 0)
        log_message(LOG_LEVEL_INFO, "%s %u type %02X: no test\n", who, partition->order, type);
}

const char *part_type_name_of(const part_type_name_t *rows, unsigned count, uint32_t code)
{
    // Linear scan: the first row with the code wins, and a zero count or no match gives null.
    for (unsigned i = 0; i < count; i++)
        if (rows[i].code == code)
            return rows[i].name;
    return nullptr;
}
