/*
 * Keeps partition lists as doubly linked nodes ordered by offset, then size, then (when forced)
 * superblock offset. insert_partition_sorted adds one record at a time and merges an unforced
 * duplicate into the entry it would precede. partition_list_from reproduces the outcome of those
 * one-by-one insertions with a single stable sort, and both sort helpers rebuild their lists
 * through it. Nodes and records are freed separately: free_part_nodes keeps the records, while
 * free_partition_list frees both.
 */
#include "file_recovery/partition/part_list.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

// Whether the new record goes before r.
static bool comes_before(const part_rec_t *n, const part_rec_t *r, int force)
{
    // Unforced, equal offset and size return true, so a new record goes before its equals. Forced,
    // it passes every equal with an sb_offset not above its own.
    if (n->part_offset != r->part_offset)
        return n->part_offset < r->part_offset;
    if (n->part_size != r->part_size)
        return n->part_size < r->part_size;
    if (force == 0)
        return true;
    return n->sb_offset < r->sb_offset;
}

static bool same_entry(const part_rec_t *n, const part_rec_t *r)
{
    // The new record's upart_type of 0 matches any type, so an unidentified record merges into an
    // identified one but not the other way round.
    return n->part_offset == r->part_offset && n->part_size == r->part_size &&
           n->part_type_i386 == r->part_type_i386 && n->part_type_mac == r->part_type_mac &&
           n->part_type_sun == r->part_type_sun && n->part_type_xbox == r->part_type_xbox &&
           (n->upart_type == r->upart_type || n->upart_type == 0);
}

part_node_t *insert_partition_sorted(part_node_t *list, part_rec_t *partition, int force, int *merged)
{
    if (merged != nullptr)
        *merged = 0;
    part_node_t *prev = nullptr;
    part_node_t *next = list;
    // The walk stops at the first node the record should precede, leaving prev at the last node it
    // follows.
    while (next != nullptr && !comes_before(partition, next->part, force)) {
        prev = next;
        next = next->next;
    }
    // Only the node it would precede is compared. Unforced, that is the first of its equal
    // offset-and-size run, because comes_before returns true on equals.
    if (force == 0 && next != nullptr && same_entry(partition, next->part)) {
        // A merge can revive a Deleted entry with the newcomer's status; a live entry keeps its
        // own.
        if (next->part->status == STATUS_DELETED)
            next->part->status = partition->status;
        if (merged != nullptr)
            *merged = 1;
        return list;
    }
    part_node_t *node = new_part_node(partition);
    node->prev = prev;
    node->next = next;
    if (next != nullptr)
        next->prev = node;
    // Inserted at the front, the new node becomes the head that is returned.
    if (prev == nullptr)
        return node;
    prev->next = node;
    return list;
}

part_node_t *insert_partition_or_free(part_node_t *list, part_rec_t *partition)
{
    int merged = 0;
    list = insert_partition_sorted(list, partition, 0, &merged);
    // A merged record never entered the list, so it has no other owner left.
    if (merged)
        free(partition);
    return list;
}

part_node_t *partition_list_from(part_rec_t *const *records, size_t count, int force, int free_merged)
{
    std::vector<part_rec_t *> order(records, records + count);
    // Equal keys keep reading order: one by one, a forced record goes after its equals.
    std::stable_sort(order.begin(), order.end(), [force](const part_rec_t *a, const part_rec_t *b) {
        if (a->part_offset != b->part_offset)
            return a->part_offset < b->part_offset;
        if (a->part_size != b->part_size)
            return a->part_size < b->part_size;
        // Unforced, equal keys compare equal, so the stable sort keeps reading order within each
        // run for the merge pass below.
        return force != 0 && a->sb_offset < b->sb_offset;
    });
    part_node_t *head = nullptr;
    part_node_t *tail = nullptr;
    auto append = [&](part_rec_t *partition) {
        part_node_t *node = new_part_node(partition);
        node->prev = tail;
        if (tail != nullptr)
            tail->next = node;
        else
            head = node;
        tail = node;
    };
    std::vector<part_rec_t *> group;
    for (size_t i = 0; i < order.size();) {
        size_t end = i + 1;
        while (end < order.size() && order[end]->part_offset == order[i]->part_offset &&
               order[end]->part_size == order[i]->part_size)
            end++;
        // Forced, no merging happens and the sort already gives the order one-by-one insertion
        // would: after equals, by sb_offset.
        if (force != 0) {
            for (size_t k = i; k < end; k++)
                append(order[k]);
        } else {
            // Unforced, a record goes before its equals already in place, or merges into
            // the one of them inserted last, which is the first of them in the list.
            group.clear();
            for (size_t k = i; k < end; k++) {
                part_rec_t *partition = order[k];
                // Insertion would compare a record only with the front of its run, which is the
                // last record kept so far, so only group.back() is checked.
                if (!group.empty() && same_entry(partition, group.back())) {
                    if (group.back()->status == STATUS_DELETED)
                        group.back()->status = partition->status;
                    if (free_merged)
                        free(partition);
                } else {
                    group.push_back(partition);
                }
            }
            // Reversed because each unforced insertion went before its equals: records read as A
            // then B end in the list as B, A.
            for (size_t k = group.size(); k > 0; k--)
                append(group[k - 1]);
        }
        i = end;
    }
    return head;
}

part_node_t *sort_partition_list(part_node_t *list)
{
    std::vector<part_rec_t *> records;
    for (part_node_t *node = list; node != nullptr;) {
        part_node_t *next = node->next;
        records.push_back(node->part);
        // Only the old nodes are freed here; the records move to the new list.
        free(node);
        node = next;
    }
    // free_merged is 1 because the old list owned its records, so duplicates merged away would
    // otherwise be lost.
    return partition_list_from(records.data(), records.size(), 0, 1);
}

part_node_t *sort_kept_partitions(const part_node_t *list)
{
    std::vector<part_rec_t *> kept;
    for (const part_node_t *node = list; node != nullptr; node = node->next)
        if (node->part->status != STATUS_DELETED)
            kept.push_back(node->part);
    // Forced and with free_merged 0: nothing merges, so every kept record appears once, and the
    // records stay owned by the original list.
    return partition_list_from(kept.data(), kept.size(), 1, 0);
}

void free_partition_list(part_node_t *list)
{
    while (list != nullptr) {
        part_node_t *next = list->next;
        free(list->part);
        free(list);
        list = next;
    }
}

void free_part_nodes(part_node_t *list)
{
    while (list != nullptr) {
        part_node_t *next = list->next;
        free(list);
        list = next;
    }
}

int partitions_overlap(const part_node_t *list)
{
    for (const part_node_t *node = list; node != nullptr && node->next != nullptr; node = node->next) {
        const part_rec_t *a = node->part;
        const part_rec_t *b = node->next->part;
        // Compares the next start with this partition's inclusive last byte. A partition at 0 of
        // size 512 ends at 511, so a neighbour starting at 511 overlaps.
        if (b->part_offset <= a->part_offset + a->part_size - 1)
            return 1;
        // A Logical partition starting exactly at the previous Primary or Logical one's end (512
        // in the example above) also counts, since it leaves no byte before it.
        if ((a->status == STATUS_PRIM || a->status == STATUS_PRIM_BOOT || a->status == STATUS_LOG) &&
            b->status == STATUS_LOG && b->part_offset <= a->part_offset + a->part_size)
            return 1;
    }
    return 0;
}
