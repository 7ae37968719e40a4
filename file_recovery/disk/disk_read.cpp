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
