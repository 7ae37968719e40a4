/*
 * Narrows the carving search space to the partition's unused bytes: the file system's opener
 * routine reports used ranges through a sink that removes them from list_search_space, with the
 * scan's run control attached.
 */
#include "file_recovery/carve/free_space.h"

#include "file_recovery/carve/scan_params.h"
#include "file_recovery/carve/search_space.h"
#include "file_recovery/fs/fs_opener.h"

static void remove_from_search_space(void *list, uint64_t first, uint64_t last)
{
    search_space_remove(static_cast<list_head_t *>(list), first, last);
}

const used_space_sink_t search_space_sink = {remove_from_search_space, &list_search_space, &scan_params.run_control};

uint32_t free_space_reduce(disk_dev_t *disk, const part_rec_t *partition)
{
    const fs_opener_t *fs = fs_opener_for_type(partition->upart_type);
    // No opener or no routine for this type: nothing is removed and the caller gets 0.
    if (fs == nullptr || fs->remove_used_space == nullptr)
        return 0;
    return fs->remove_used_space(disk, partition, &search_space_sink);
}
