// CHS geometry of a disk record: taking it from sector 0, making it agree with the
// size, and converting between byte offsets and cylinder/head/sector.
#include "file_recovery/disk/alloc.h"
#include "file_recovery/disk/disk.h"
#include "file_recovery/disk/log.h"
#include "file_recovery/partition/partition.h"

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

void fix_disk_geometry(disk_dev_t *disk)
{
    if (disk->real_size != 0) {
        uint64_t c = disk->real_size / at_least_1(disk->heads_per_cylinder) / at_least_1(disk->sectors_per_head) /
                     at_least_1(disk->sector_size);
        if (c > UINT32_MAX)
            c = UINT32_MAX; // the field is 32 bits wide: keep the largest count, not a wrapped one
        if (c != 0 && c != disk->cylinders) {
            log_message(LOG_LEVEL_DETAIL, "Fix cylinder count for %s: number of cylinders %lu !=  %lu (calculated)\n",
                        disk->device, static_cast<unsigned long>(disk->cylinders), static_cast<unsigned long>(c));
            disk->cylinders = static_cast<uint32_t>(c);
        }
    } else if (disk->cylinders != 0) {
        log_message(LOG_LEVEL_WARNING, "Fix disk size using CHS\n");
        disk->real_size = static_cast<uint64_t>(disk->cylinders) * disk->heads_per_cylinder * disk->sector_size *
                          disk->sectors_per_head;
    }
    if (disk->cylinders == 0)
        disk->cylinders = 1;
    disk->disk_size = disk->real_size;
}

uint64_t chs_to_offset(const disk_dev_t *disk, const chs_t *chs)
{
    uint64_t h = disk->heads_per_cylinder;
    uint64_t s = disk->sectors_per_head;
    return ((static_cast<uint64_t>(chs->cylinder) * h + chs->head) * s + chs->sector - 1) * disk->sector_size;
}

uint32_t offset_to_sector(const disk_dev_t *disk, uint64_t offset)
{
    return static_cast<uint32_t>((offset / at_least_1(disk->sector_size)) % at_least_1(disk->sectors_per_head) + 1);
}

uint32_t offset_to_head(const disk_dev_t *disk, uint64_t offset)
{
    return static_cast<uint32_t>((offset / at_least_1(disk->sector_size) / at_least_1(disk->sectors_per_head)) %
                                 at_least_1(disk->heads_per_cylinder));
}

uint32_t offset_to_cylinder(const disk_dev_t *disk, uint64_t offset)
{
    return static_cast<uint32_t>(offset / at_least_1(disk->sector_size) / at_least_1(disk->sectors_per_head) /
                                 at_least_1(disk->heads_per_cylinder));
}

void offset_to_chs(const disk_dev_t *disk, uint64_t offset, chs_t *chs)
{
    chs->cylinder = offset_to_cylinder(disk, offset);
    chs->head = offset_to_head(disk, offset);
    chs->sector = offset_to_sector(disk, offset);
}
