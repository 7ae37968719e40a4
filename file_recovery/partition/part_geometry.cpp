// The geometry a partition table reads from sector 0: taken into the disk record, for
// one disk or for every disk of a volume list.
#include "file_recovery/partition/part_geometry.h"

#include "file_recovery/disk/alloc.h"

#include <cstdlib>

// A record whose geometry was never set has zeros; dividing by them must not crash.
static uint64_t at_least_1(uint64_t v)
{
    return v != 0 ? v : 1;
}

void hd_update_geometry(disk_dev_t *disk)
{
    if (disk->geometry_checked == 0 || disk->sector_size == 0)
        return;
    auto *sector0 = static_cast<uint8_t *>(zalloc_or_die(disk->sector_size));
    if (disk->pread(disk, sector0, disk->sector_size, 0) == static_cast<int32_t>(disk->sector_size))
        autoset_geometry(disk, sector0, 1);
    free(sector0);
}

void autoset_geometry(disk_dev_t *disk, const uint8_t *sector0, int verbose)
{
    if (disk->arch != nullptr && disk->arch->geometry_from_sector0 != nullptr) {
        part_geometry_t geometry = {};
        disk->arch->geometry_from_sector0(sector0, verbose, &geometry);
        disk->geometry_checked = 1;
        // Both counts or neither: a zero head count would divide by zero later.
        if (geometry.sectors_per_head != 0 && geometry.heads_per_cylinder != 0) {
            disk->heads_per_cylinder = geometry.heads_per_cylinder;
            disk->sectors_per_head = geometry.sectors_per_head;
            if (geometry.bytes_per_sector != 0) {
                disk->bytes_per_sector = geometry.bytes_per_sector;
                disk->sector_size = geometry.bytes_per_sector;
            }
        } else {
            disk->heads_per_cylinder = 255;
            disk->sectors_per_head = 63;
        }
    }
    uint64_t per_cylinder = at_least_1(static_cast<uint64_t>(disk->heads_per_cylinder) * disk->sectors_per_head);
    uint64_t sectors = disk->disk_size / at_least_1(disk->sector_size);
    uint64_t cylinders = (sectors + per_cylinder - 1) / per_cylinder;
    disk->cylinders = cylinders > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(cylinders);
}

void hd_update_all_geometry(const disk_node_t *list)
{
    for (const disk_node_t *n = list; n != nullptr; n = n->next)
        hd_update_geometry(n->disk);
}
