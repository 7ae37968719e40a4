#include "file_recovery/partition/part_predicates.h"

#include "file_recovery/fs/fs_types.h"
#include "file_recovery/partition/part_tables.h"

static bool intel_ntfs_type_byte(const part_rec_t *partition)
{
    return partition->arch == &arch_i386 && (partition->part_type_i386 == 0x07 || partition->part_type_i386 == 0x17);
}

int is_ntfs_type(const part_rec_t *partition)
{
    return intel_ntfs_type_byte(partition) && partition->upart_type != UP_EXFAT ? 1 : 0;
}

int partition_is_ntfs(const part_rec_t *partition)
{
    return partition->upart_type == UP_NTFS || is_ntfs_type(partition) ? 1 : 0;
}

int is_exfat_partition(const part_rec_t *partition)
{
    return intel_ntfs_type_byte(partition) || partition->upart_type == UP_EXFAT ? 1 : 0;
}

int is_linux_type_code(const part_rec_t *partition)
{
    if (partition->arch == &arch_i386)
        return partition->part_type_i386 == 0x83 ? 1 : 0;
    if (partition->arch == &arch_sun)
        return partition->part_type_sun == 0x83 ? 1 : 0;
    if (partition->arch == &arch_mac)
        return partition->part_type_mac == 0x83 ? 1 : 0;
    return 0;
}

int is_linux_partition(const part_rec_t *partition)
{
    if (is_linux_type_code(partition))
        return 1;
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
    for (int i = 0; i < 16; i++)
        if (a->bytes[i] != b->bytes[i])
            return a->bytes[i] < b->bytes[i] ? -1 : 1;
    return 0;
}
