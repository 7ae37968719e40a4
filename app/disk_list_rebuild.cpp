#include "app/recovery_util.h"

#include "file_recovery/disk/disk_cache.h"
#include "file_recovery/partition/part_geometry.h"
#include "file_recovery/tables/part_tables.h"

#include <cstdlib>

void RebuildDiskList()
{
    // The last scan's listing may hold a volume mounted over one of these disks.
    CloseScanListing();
    // The chosen volume goes with the old list: no pointer to a freed disk is kept.
    scan_params.disk = nullptr;
    while (disk_list != nullptr) {
        disk_node_t *next = disk_list->next;
        disk_list->disk->clean(disk_list->disk);
        free(disk_list);
        disk_list = next;
    }
    disk_list = enumerate_disks(scan_params.open_mode, scan_params.recovery_mode);
    if (disk_list == nullptr)
        return;
    // Every volume starts as one whole-disk partition until its table is detected.
    for (disk_node_t *node = disk_list; node != nullptr; node = node->next)
        node->disk->arch = &arch_none;
    hd_update_all_geometry(disk_list);
    for (disk_node_t *node = disk_list; node != nullptr; node = node->next)
        node->disk = new_disk_cache(node->disk, scan_params.open_mode);
}
