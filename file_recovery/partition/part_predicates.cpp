/*
 * Classifies partitions as FAT, NTFS, exFAT or Linux from two sources. One is the table type code
 * of the format the record belongs to, identified by the format's option name; the other is the
 * file system found on disk, kept in upart_type. The is_part_* functions look only at the table
 * code, while the plain is_* forms also accept the detected type. Every predicate returns 1 or 0.
 */
#include "file_recovery/partition/part_predicates.h"

#include "file_recovery/partition/fs_types.h"

#include <cstring>
#include <initializer_list>

// The table kind by its option name, the format's fixed identity.
static bool in_table(const part_rec_t *partition, const char *option_name)
{
    // A record without a format, or whose format has no option name, belongs to no table.
    return partition->arch != nullptr && partition->arch->option_name != nullptr &&
           strcmp(partition->arch->option_name, option_name) == 0;
}

static bool intel_type_in(const part_rec_t *partition, std::initializer_list<uint32_t> types)
{
    // Intel codes count only on records of the Intel format, so a value left in part_type_i386
    // under another format never matches.
    if (!in_table(partition, "partition_i386"))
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
    // On a Mac table, code 13 also counts as FAT32.
    return in_table(partition, "partition_mac") && partition->part_type_mac == 13 ? 1 : 0;
}

int is_part_fat(const part_rec_t *partition)
{
    return is_part_fat12(partition) || is_part_fat16(partition) || is_part_fat32(partition) ? 1 : 0;
}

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

int is_ntfs_type(const part_rec_t *partition)
{
    // An Intel NTFS code whose detected file system is exFAT is not NTFS: code 0x07 holding exFAT
    // gives 0 here.
    return is_part_ntfs(partition) && partition->upart_type != UP_EXFAT ? 1 : 0;
}

int partition_is_ntfs(const part_rec_t *partition)
{
    return partition->upart_type == UP_NTFS || is_ntfs_type(partition) ? 1 : 0;
}

int is_exfat_partition(const part_rec_t *partition)
{
    // Codes 0x07 and 0x17 serve both NTFS and exFAT, so the code alone makes a record an exFAT
    // candidate.
    return is_part_ntfs(partition) || partition->upart_type == UP_EXFAT ? 1 : 0;
}

int is_linux_type_code(const part_rec_t *partition)
{
    // The record's own format decides which code field is read; 0x83 marks Linux in each of the
    // three.
    if (in_table(partition, "partition_i386"))
        return partition->part_type_i386 == 0x83 ? 1 : 0;
    if (in_table(partition, "partition_sun"))
        return partition->part_type_sun == 0x83 ? 1 : 0;
    if (in_table(partition, "partition_mac"))
        return partition->part_type_mac == 0x83 ? 1 : 0;
    return 0;
}

int is_linux_partition(const part_rec_t *partition)
{
    if (is_linux_type_code(partition))
        return 1;
    // Without a Linux table code, the detected file system decides.
    switch (partition->upart_type) {
    case UP_CRAMFS:
    case UP_EXT2:
    case UP_EXT3:
    case UP_EXT4:
    case UP_JFS:
    case UP_RFS:
    case UP_RFS2:
    case UP_RFS3:
    case UP_RFS4:
    case UP_XFS:
    case UP_XFS2:
    case UP_XFS3:
    case UP_XFS4:
        return 1;
    default:
        return 0;
    }
}

int guid_compare(const guid_t *a, const guid_t *b)
{
    // Byte-wise comparison where the first differing byte decides the sign, as in memcmp; equal
    // GUIDs give 0.
    for (int i = 0; i < 16; i++)
        if (a->bytes[i] != b->bytes[i])
            return a->bytes[i] < b->bytes[i] ? -1 : 1;
    return 0;
}
