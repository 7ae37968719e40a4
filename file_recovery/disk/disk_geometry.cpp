#include "file_recovery/disk/disk.h"

#include <cstdio>

void size_to_text(char *buffer, uint64_t size)
{
    const uint64_t k10 = 10240, m10 = 10ull << 20, g10 = 10ull << 30, t10 = 10ull << 40;
    if (size < k10)
        snprintf(buffer, 100, "%u B", static_cast<uint32_t>(size));
    else if (size < m10)
        snprintf(buffer, 100, "%u KB / %u KiB", static_cast<uint32_t>(size / 1000), static_cast<uint32_t>(size >> 10));
    else if (size < g10)
        snprintf(buffer, 100, "%u MB / %u MiB", static_cast<uint32_t>(size / 1000000),
                 static_cast<uint32_t>(size >> 20));
    else if (size < t10)
        snprintf(buffer, 100, "%u GB / %u GiB", static_cast<uint32_t>(size / 1000000000),
                 static_cast<uint32_t>(size >> 30));
    else
        snprintf(buffer, 100, "%u TB / %u TiB", static_cast<uint32_t>(size / 1000000000000ull),
                 static_cast<uint32_t>(size >> 40));
}

uint64_t chs_to_offset(const disk_dev_t *disk, const chs_t *chs)
{
    return ((static_cast<uint64_t>(chs->cylinder) * disk->heads_per_cylinder + chs->head) * disk->sectors_per_head +
            chs->sector - 1) *
           disk->sector_size;
}

uint32_t offset_to_sector(const disk_dev_t *disk, uint64_t offset)
{
    return static_cast<uint32_t>((offset / disk->sector_size) % disk->sectors_per_head + 1);
}

uint32_t offset_to_head(const disk_dev_t *disk, uint64_t offset)
{
    return static_cast<uint32_t>((offset / disk->sector_size / disk->sectors_per_head) % disk->heads_per_cylinder);
}

uint32_t offset_to_cylinder(const disk_dev_t *disk, uint64_t offset)
{
    return static_cast<uint32_t>(offset / disk->sector_size / disk->sectors_per_head / disk->heads_per_cylinder);
}

void offset_to_chs(const disk_dev_t *disk, uint64_t offset, chs_t *chs)
{
    chs->cylinder = offset_to_cylinder(disk, offset);
    chs->head = offset_to_head(disk, offset);
    chs->sector = offset_to_sector(disk, offset);
}
