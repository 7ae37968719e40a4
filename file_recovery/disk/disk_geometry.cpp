// CHS geometry of a disk record: making it agree with the size, and converting between
// byte offsets and cylinder/head/sector.
#include "file_recovery/disk/disk.h"
#include "file_recovery/disk/log.h"

// A record whose geometry was never set has zeros; dividing by them must not crash.
static uint64_t at_least_1(uint64_t v)
{
    return v != 0 ? v : 1;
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
