#include "file_recovery/partition/part_list.h"

#include <cstdlib>

// Whether the new record goes before r.
static bool comes_before(const part_rec_t *n, const part_rec_t *r, int force)
{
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
    while (next != nullptr && !comes_before(partition, next->part, force)) {
        prev = next;
        next = next->next;
    }
    if (force == 0 && next != nullptr && same_entry(partition, next->part)) {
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
    if (prev == nullptr)
        return node;
    prev->next = node;
    return list;
}

part_node_t *insert_partition_or_free(part_node_t *list, part_rec_t *partition)
{
    int merged = 0;
    list = insert_partition_sorted(list, partition, 0, &merged);
    if (merged)
        free(partition);
    return list;
}

part_node_t *sort_partition_list(part_node_t *list)
{
    part_node_t *sorted = nullptr;
    for (part_node_t *node = list; node != nullptr;) {
        part_node_t *next = node->next;
        int merged = 0;
        sorted = insert_partition_sorted(sorted, node->part, 0, &merged);
        if (merged)
            free(node->part);
        free(node);
        node = next;
    }
    return sorted;
}

part_node_t *sort_kept_partitions(const part_node_t *list)
{
    part_node_t *kept = nullptr;
    for (const part_node_t *node = list; node != nullptr; node = node->next)
        if (node->part->status != STATUS_DELETED)
            kept = insert_partition_sorted(kept, node->part, 1, nullptr);
    return kept;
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
        if (b->part_offset <= a->part_offset + a->part_size - 1)
            return 1;
        if ((a->status == STATUS_PRIM || a->status == STATUS_PRIM_BOOT || a->status == STATUS_LOG) &&
            b->status == STATUS_LOG && b->part_offset <= a->part_offset + a->part_size)
            return 1;
    }
    return 0;
}
