#pragma once
// Helpers every recogniser shares: field readers over raw on-disk bytes, the exact
// read, the "at cylinder/head/sector" position and the GPT type GUIDs they write.
#include <cstdint>
#include <cstring>

#include "file_recovery/disk/disk.h"
#include "file_recovery/partition/partition.h"

inline uint16_t le16_at(const uint8_t *p, uint32_t off)
{
    return static_cast<uint16_t>(p[off] | (p[off + 1] << 8));
}

inline uint32_t le32_at(const uint8_t *p, uint32_t off)
{
    return static_cast<uint32_t>(p[off]) | (static_cast<uint32_t>(p[off + 1]) << 8) |
           (static_cast<uint32_t>(p[off + 2]) << 16) | (static_cast<uint32_t>(p[off + 3]) << 24);
}

inline uint64_t le64_at(const uint8_t *p, uint32_t off)
{
    return static_cast<uint64_t>(le32_at(p, off)) | (static_cast<uint64_t>(le32_at(p, off + 4)) << 32);
}

inline uint16_t be16_at(const uint8_t *p, uint32_t off)
{
    return static_cast<uint16_t>((p[off] << 8) | p[off + 1]);
}

inline uint32_t be32_at(const uint8_t *p, uint32_t off)
{
    return (static_cast<uint32_t>(p[off]) << 24) | (static_cast<uint32_t>(p[off + 1]) << 16) |
           (static_cast<uint32_t>(p[off + 2]) << 8) | static_cast<uint32_t>(p[off + 3]);
}

inline uint64_t be64_at(const uint8_t *p, uint32_t off)
{
    return (static_cast<uint64_t>(be32_at(p, off)) << 32) | be32_at(p, off + 4);
}

// The bytes of text (without its NUL) at off.
inline bool text_at(const uint8_t *p, uint32_t off, const char *text)
{
    return memcmp(p + off, text, strlen(text)) == 0;
}

inline bool has_boot_signature(const uint8_t *sector)
{
    return sector[510] == 0x55 && sector[511] == 0xAA;
}

// Reads count bytes at offset through the disk's pread; 1 only when all of them came.
// An offset whose end lies past INT64_MAX (a wrapped or hostile computation) never
// reaches the device: the buffer is zeroed and the read counts as failed.
int disk_read_exact(disk_dev_t *disk, void *buffer, uint32_t count, uint64_t offset);

// Cylinder/head/sector of a partition's offset, for the "at %u/%u/%u" messages.
chs_t partition_chs(const disk_dev_t *disk, const part_rec_t *partition);
// Logs "\n<what> at C/H/S\n" at the info level: where a reader found its marker.
void log_marker_at(const disk_dev_t *disk, const part_rec_t *partition, const char *what);

// A fixed-width name of at most n bytes from disk into dst (dst_size bytes): stops at a
// NUL or at dst_size - 1 characters and is always terminated.
void copy_fixed_text(char *dst, size_t dst_size, const uint8_t *src, size_t n);
// The same, with trailing blanks removed.
void copy_fixed_text_trimmed(char *dst, size_t dst_size, const uint8_t *src, size_t n);

// GPT type GUIDs in their on-disk (mixed-endian) byte order.
extern const guid_t GPT_ENT_TYPE_BASIC_DATA;
extern const guid_t GPT_ENT_TYPE_EFI;
extern const guid_t GPT_ENT_TYPE_LINUX_LVM;
extern const guid_t GPT_ENT_TYPE_LINUX_RAID;
extern const guid_t GPT_ENT_TYPE_LINUX_SWAP;
extern const guid_t GPT_ENT_TYPE_HFS; // Apple HFS/HFS+; also written for HPFS
extern const guid_t GPT_ENT_TYPE_SOLARIS_ROOT;
extern const guid_t GPT_ENT_TYPE_SOLARIS_USR; // also the type written for ZFS
extern const guid_t GPT_ENT_TYPE_SOLARIS_VAR;
extern const guid_t GPT_ENT_TYPE_SOLARIS_HOME;
