#pragma once
// Fields of an MD superblock in its own byte order (md.cpp, md_info.cpp).
#include <cstdint>

#include "file_recovery/fs/fs_util.h"

// 0.90 superblock.
enum : uint32_t {
    MD_SB_MAJOR = 4,
    MD_SB_MINOR = 8,
    MD_SB_PATCH = 12,
    MD_SB_UUID0 = 20,
    MD_SB_LEVEL = 28,
    MD_SB_SIZE = 32, // KiB
    MD_SB_MD_MINOR = 44,
    MD_SB_UUID1 = 52,
    MD_SB_UUID2 = 56,
    MD_SB_UUID3 = 60,
    MD_SB_CHUNK_SIZE = 260,
    MD_SB_DISKS = 512, // 27 descriptors of 128 bytes: number, major, minor
    MD_SB_DISK_SIZE = 128,
    MD_SB_DISK_COUNT = 27,
    MD_SB_THIS_DISK = 3968, // this member's descriptor
};

// 1.x superblock.
enum : uint32_t {
    MD1_SB_SET_UUID = 16,
    MD1_SB_SET_NAME = 32,
    MD1_SB_LEVEL = 72,
    MD1_SB_SIZE = 80, // sectors
    MD1_SB_SUPER_OFFSET = 144, // sectors from the member's start
    MD1_SB_DEV_NUMBER = 160,
    MD1_SB_MAX_DEV = 220,
    MD1_SB_DEV_ROLES = 256, // 16 bits each
    MD1_MAX_DEV_SHOWN = 384,
};

struct md_sb_t {
    const uint8_t *sb;
    bool big_endian;
    uint32_t u32(uint32_t off) const
    {
        return big_endian ? be32_at(sb, off) : le32_at(sb, off);
    }
    uint64_t u64(uint32_t off) const
    {
        return big_endian ? be64_at(sb, off) : le64_at(sb, off);
    }
    uint16_t u16(uint32_t off) const
    {
        return big_endian ? be16_at(sb, off) : le16_at(sb, off);
    }
};

// The superblock's byte order by its magic; false when it has none.
bool md_sb_open(const uint8_t *sb, md_sb_t *md);
