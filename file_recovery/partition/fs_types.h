#pragma once
// File-system type codes (part_rec_t.upart_type) and their display names.
#include <cstdint>

enum : uint32_t {
    UP_UNK = 0,
    UP_BEOS = 1,
    UP_BTRFS = 2,
    UP_CRAMFS = 3,
    UP_EXFAT = 4,
    UP_EXT2 = 5,
    UP_EXT3 = 6,
    UP_EXT4 = 7,
    UP_EXTENDED = 8, // extended partition of an Intel table; no name
    UP_FAT12 = 9,
    UP_FAT16 = 10,
    UP_FAT32 = 11,
    UP_FATX = 12, // no name
    UP_FREEBSD = 13,
    UP_GFS2 = 14,
    UP_HFS = 15,
    UP_HFSP = 16,
    UP_HFSX = 17,
    UP_HPFS = 18,
    UP_ISO = 19,
    UP_JFS = 20,
    UP_LINSWAP = 21,
    UP_LINSWAP2 = 22,
    UP_LINSWAP_8K = 23,
    UP_LINSWAP2_8K = 24,
    UP_LINSWAP2_8KBE = 25,
    UP_LUKS = 26,
    UP_LVM = 27,
    UP_LVM2 = 28,
    UP_MD = 29,  // md 0.90
    UP_MD1 = 30, // md 1.x
    UP_NETWARE = 31,
    UP_NTFS = 32,
    UP_OPENBSD = 33,
    UP_OS2MB = 34,
    UP_RFS = 35,
    UP_RFS2 = 36,
    UP_RFS3 = 37,
    UP_RFS4 = 38,
    UP_SUN = 39,
    UP_SYSV4 = 40,
    UP_UFS = 41,
    UP_UFS2 = 42,
    UP_UFS_LE = 43,
    UP_UFS2_LE = 44,
    UP_VMFS = 45,
    UP_WBFS = 46,
    UP_XFS = 47,
    UP_XFS2 = 48,
    UP_XFS3 = 49,
    UP_XFS4 = 50,
    UP_ZFS = 51,
};

struct fs_type_name_t {
    uint32_t number;
    const char *name; // null in the terminating pair
};

// {number, name} pairs, ended by a pair without a name.
extern const fs_type_name_t fs_type_names[];

// Name of a type code, or null for a code without a row (8, 12, above 51).
const char *fs_type_name(uint32_t upart_type);
