/*
 * Implements the shared exact read with its end-of-range guard, the cylinder/head/sector position
 * of a partition, and two of the GPT type GUIDs in on-disk byte order.
 */
#include "file_recovery/fs/fs_util.h"

#include <cstdint>

int disk_read_exact(disk_dev_t *disk, void *buffer, uint32_t count, uint64_t offset)
{
    // Written as a subtraction so the test itself cannot wrap; for example, offset INT64_MAX - 100
    // with count 512 is refused.
    if (offset > static_cast<uint64_t>(INT64_MAX) - count) {
        memset(buffer, 0, count);
        return 0;
    }
    return disk->pread(disk, buffer, count, offset) == static_cast<int32_t>(count) ? 1 : 0;
}

// offset_to_chs fills a local value, which is returned by value.
chs_t partition_chs(const disk_dev_t *disk, const part_rec_t *partition)
{
    chs_t chs;
    offset_to_chs(disk, partition->part_offset, &chs);
    return chs;
}

// EBD0A0A2-B9E5-4433-87C0-68B6B72699C7
const guid_t GPT_ENT_TYPE_BASIC_DATA = {
    {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44, 0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7}};
// C12A7328-F81F-11D2-BA4B-00A0C93EC93B
const guid_t GPT_ENT_TYPE_EFI = {
    {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11, 0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B}};
