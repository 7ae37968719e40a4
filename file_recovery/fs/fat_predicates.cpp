/*
 * Tells by a partition's table type byte, and for the is_fat* and is_ntfs forms also by its
 * recognised type (upart_type), whether it holds FAT12, FAT16, FAT32 or NTFS, each answer as 1 or
 * 0. The is_part_* forms look only at the table code, so a partition whose type byte is stale
 * still passes them.
 */
#include "file_recovery/fs/fat.h"

#include "file_recovery/fs/fs_types.h"
#include "file_recovery/partition/part_tables.h"

#include <cstring>
#include <initializer_list>

// True only for an Intel (arch_i386) partition whose type byte is one of the listed values; on any
// other architecture the type byte is not looked at.
static bool intel_type_in(const part_rec_t *partition, std::initializer_list<uint32_t> types)
{
    if (partition->arch != &arch_i386)
        return false;
    for (uint32_t t : types)
        if (partition->part_type_i386 == t)
            return true;
    return false;
}

int is_part_fat12(const part_rec_t *partition)
{
    return intel_type_in(partition, {0x01, 0x11}) ? 1 : 0;
}

int is_part_fat16(const part_rec_t *partition)
{
    return intel_type_in(partition, {0x04, 0x06, 0x0E, 0x14, 0x16, 0x1E}) ? 1 : 0;
}

int is_part_fat32(const part_rec_t *partition)
{
    if (intel_type_in(partition, {0x0B, 0x0C, 0x1B, 0x1C}))
        return 1;
    // FAT32 alone also accepts a Mac partition, whose type field must be 13.
    return partition->arch == &arch_mac && partition->part_type_mac == 13 ? 1 : 0;
}

int is_part_fat(const part_rec_t *partition)
{
    return is_part_fat12(partition) || is_part_fat16(partition) || is_part_fat32(partition) ? 1 : 0;
}

// Unlike is_part_fat12, a partition also counts when its recognised type is FAT12, whatever its
// type byte says.
int is_fat12(const part_rec_t *partition)
{
    return is_part_fat12(partition) || partition->upart_type == UP_FAT12 ? 1 : 0;
}

int is_fat16(const part_rec_t *partition)
{
    return is_part_fat16(partition) || partition->upart_type == UP_FAT16 ? 1 : 0;
}

int is_fat32(const part_rec_t *partition)
{
    return is_part_fat32(partition) || partition->upart_type == UP_FAT32 ? 1 : 0;
}

int is_fat(const part_rec_t *partition)
{
    return is_part_fat(partition) || partition->upart_type == UP_FAT12 || partition->upart_type == UP_FAT16 ||
                   partition->upart_type == UP_FAT32
               ? 1
               : 0;
}

int is_part_ntfs(const part_rec_t *partition)
{
    return intel_type_in(partition, {0x07, 0x17}) ? 1 : 0;
}

int is_ntfs(const part_rec_t *partition)
{
    return is_part_ntfs(partition) || partition->upart_type == UP_NTFS ? 1 : 0;
}

// Needs at least 44 bytes: the first two 32-byte entries must be "." and ".." padded with spaces
// to 11 bytes, each with attribute bit 0x10 set and its attribute byte not exactly 0x0F.
int is_fat_directory(const uint8_t *buffer)
{
    return memcmp(buffer, ".          ", 11) == 0 && memcmp(buffer + 32, "..         ", 11) == 0 &&
                   (buffer[11] & 0x10) != 0 && buffer[11] != 0x0F && (buffer[43] & 0x10) != 0 &&
                   buffer[43] != 0x0F
               ? 1
               : 0;
}
