// Reads that may come short: whatever did not arrive is zeros, whatever did is kept.
#include "file_recovery/disk/disk.h"

#include <cstring>

uint32_t zero_unread_tail(void *buffer, uint32_t count, int64_t got)
{
    const uint32_t valid = got <= 0 ? 0 : static_cast<uint64_t>(got) > count ? count : static_cast<uint32_t>(got);
    if (valid < count)
        memset(static_cast<uint8_t *>(buffer) + valid, 0, count - valid);
    return valid;
}

uint32_t disk_read_or_zeros(disk_dev_t *disk, void *buffer, uint32_t count, uint64_t offset)
{
    if (count == 0)
        return 0;
    const int32_t got = disk->pread(disk, buffer, count, offset);
    // A device that could not be reached may have left the buffer as it was.
    if (got < 0)
        memset(buffer, 0, count);
    return got <= 0 ? 0 : static_cast<uint32_t>(got) > count ? count : static_cast<uint32_t>(got);
}

uint32_t disk_find_failed_sectors(disk_dev_t *disk, void *buffer, uint32_t count, uint64_t offset, uint32_t valid,
                                  disk_failed_fn failed, void *arg)
{
    const uint64_t ss = disk->sector_size != 0 ? disk->sector_size : 512;
    auto *bytes = static_cast<uint8_t *>(buffer);
    uint32_t lost = 0;
    uint32_t run_from = 0;
    bool in_run = false;
    for (uint32_t pos = valid; pos < count;) {
        const uint64_t at = offset + pos;
        const uint64_t to_sector_end = (at / ss + 1) * ss - at;
        const uint32_t piece = to_sector_end < count - pos ? static_cast<uint32_t>(to_sector_end) : count - pos;
        if (disk_read_or_zeros(disk, bytes + pos, piece, at) != piece) {
            // A sector is read or not: none of a failed one is kept.
            memset(bytes + pos, 0, piece);
            lost += piece;
            if (!in_run)
                run_from = pos;
            in_run = true;
        } else if (in_run) {
            failed(arg, run_from, pos);
            in_run = false;
        }
        pos += piece;
    }
    if (in_run)
        failed(arg, run_from, count);
    return lost;
}
