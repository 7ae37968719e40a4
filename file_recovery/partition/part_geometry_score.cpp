// How well a head count fits a partition list: partitions that start a track on head 0
// or 1 and end on the last head are what a partitioning tool with that geometry makes.
#include "file_recovery/partition/part_geometry.h"

#include "file_recovery/disk/log.h"
#include "file_recovery/partition/part_line.h"

static uint64_t at_least_1(uint64_t v)
{
    return v != 0 ? v : 1;
}

// 0 none, 1 starts a track on head 0 or 1, 2 also ends on the last head.
static uint32_t fit(const disk_dev_t *disk, const part_rec_t *p)
{
    uint64_t ss = at_least_1(disk->sector_size);
    uint64_t track = at_least_1(disk->sectors_per_head);
    uint64_t heads = at_least_1(disk->heads_per_cylinder);
    uint64_t first = p->part_offset / ss;
    if (first % track != 0 || (first / track) % heads >= 2)
        return 0;
    if (p->part_size == 0)
        return 1;
    uint64_t last = (p->part_offset + p->part_size - 1) / ss;
    return (last / track) % heads == heads - 1 ? 2 : 1;
}

uint32_t get_geometry_from_list_part_aux(disk_dev_t *disk, const part_node_t *list, int verbose)
{
    uint32_t count = 0;
    for (const part_node_t *node = list; node != nullptr; node = node->next)
        count += fit(disk, node->part);
    if (count == 0)
        return 0;
    log_message(LOG_LEVEL_INFO, "get_geometry_from_list_part_aux head=%u nbr=%u\n", disk->heads_per_cylinder, count);
    if (verbose > 1)
        for (const part_node_t *node = list; node != nullptr; node = node->next)
            if (fit(disk, node->part) == 2)
                log_partition_line(disk, node->part);
    return count;
}
