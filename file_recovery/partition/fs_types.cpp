/*
 * Maps the file-system type codes kept in part_rec_t.upart_type to display names through one
 * constant table that is scanned from the top. The table ends with a pair whose name is null, and
 * that null name is what stops the search.
 */
#include "file_recovery/partition/fs_types.h"

// Several codes share a name, such as the swap variants. Codes 8 and 12 have no row, so looking
// them up gives null.
const fs_type_name_t fs_type_names[] = {
    {UP_UNK, "Unknown"},
    {UP_BEOS, "BeFS"},
    {UP_BTRFS, "btrfs"},
    {UP_CRAMFS, "CramFS"},
    {UP_EXFAT, "exFAT"},
    {UP_EXT2, "ext2"},
    {UP_EXT3, "ext3"},
    {UP_EXT4, "ext4"},
    {UP_FAT12, "FAT12"},
    {UP_FAT16, "FAT16"},
    {UP_FAT32, "FAT32"},
    {UP_FREEBSD, "FreeBSD"},
    {UP_GFS2, "GFS2"},
    {UP_HFS, "HFS"},
    {UP_HFSP, "HFS+"},
    {UP_HFSX, "HFSX"},
    {UP_HPFS, "HPFS"},
    {UP_ISO, "ISO"},
    {UP_JFS, "JFS"},
    {UP_LINSWAP, "Linux SWAP"},
    {UP_LINSWAP2, "Linux SWAP 2"},
    {UP_LINSWAP_8K, "Linux SWAP"},
    {UP_LINSWAP2_8K, "Linux SWAP 2"},
    {UP_LINSWAP2_8KBE, "Linux SWAP 2"},
    {UP_LUKS, "Linux LUKS"},
    {UP_LVM, "Linux LVM"},
    {UP_LVM2, "Linux LVM2"},
    {UP_MD, "Linux md 0.9 RAID"},
    {UP_MD1, "Linux md 1.x RAID"},
    {UP_NETWARE, "Netware"},
    {UP_NTFS, "NTFS"},
    {UP_OPENBSD, "OpenBSD"},
    {UP_OS2MB, "OS2 Multiboot"},
    {UP_RFS, "ReiserFS 3.5"},
    {UP_RFS2, "ReiserFS 3.6"},
    {UP_RFS3, "ReiserFS 3.x"},
    {UP_RFS4, "ReiserFS 4"},
    {UP_SUN, "Sun"},
    {UP_SYSV4, "SysV 4"},
    {UP_UFS, "UFS"},
    {UP_UFS2, "UFS 2"},
    {UP_UFS_LE, "UFS - Little Endian"},
    {UP_UFS2_LE, "UFS 2 - Little Endian"},
    {UP_VMFS, "VMFS"},
    {UP_WBFS, "WBFS"},
    {UP_XFS, "XFS"},
    {UP_XFS2, "XFS 2"},
    {UP_XFS3, "XFS 3"},
    {UP_XFS4, "XFS 4"},
    {UP_ZFS, "ZFS"},
    {0, nullptr},
};

const char *fs_type_name(uint32_t upart_type)
{
    // The first matching row wins. The loop stops on the terminator's null name before its number
    // is ever compared, so UP_UNK still finds "Unknown" in the first row.
    for (const fs_type_name_t *row = fs_type_names; row->name != nullptr; row++)
        if (row->number == upart_type)
            return row->name;
    return nullptr;
}
