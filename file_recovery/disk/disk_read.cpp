// Reads that may come short: whatever did not arrive is zeros.
#include "file_recovery/disk/disk.h"

#include <cstring>

uint32_t zero_unread_tail(void *buffer, uint32_t count, int64_t got)
{
    const uint32_t valid = got <= 0 ? 0 : static_cast<uint64_t>(got) > count ? count : static_cast<uint32_t>(got);
    if (valid < count)
        memset(static_cast<uint8_t *>(buffer) + valid, 0, count - valid);
    return valid;
}

uint32_t disk_read_zero_tail(disk_dev_t *disk, void *buffer, uint32_t count, uint64_t offset)
{
    if (count == 0)
        return 0;
    return zero_unread_tail(buffer, count, disk->pread(disk, buffer, count, offset));
}
