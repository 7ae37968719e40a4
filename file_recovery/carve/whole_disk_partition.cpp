// A whole-disk record beside the partitions a table lists, for a search over the
// whole disk.
#include "file_recovery/carve/multi_pass.h"
#include "file_recovery/partition/part_list.h"

#include <cstdio>
#include <cstdlib>

// A record of the disk's table type that starts at offset 0, spans disk_size and is labelled
// "Whole disk".
part_rec_t *new_whole_disk_partition(const disk_dev_t *disk)
{
    part_rec_t *partition = new_partition(disk->arch);
    partition->part_offset = 0;
    partition->part_size = disk->disk_size;
    snprintf(partition->info, sizeof(partition->info), "%s", "Whole disk");
    return partition;
}

// The table's partitions are read only when the disk has a table type with a reader. The
// whole-disk record is then inserted in sorted order, and when insert_partition_sorted reports a
// merge the new record is freed here.
part_node_t *add_whole_disk_partition(disk_dev_t *disk, int verbose)
{
    part_node_t *list = nullptr;
    if (disk->arch != nullptr && disk->arch->read_part != nullptr)
        list = disk->arch->read_part(disk, verbose, 0);
    part_rec_t *partition = new_whole_disk_partition(disk);
    int merged = 0;
    list = insert_partition_sorted(list, partition, 0, &merged);
    if (merged)
        free(partition);
    return list;
}
