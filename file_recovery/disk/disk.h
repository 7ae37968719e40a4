#pragma once
// The engine's handle on one block device. Every sector any subsystem reads goes
// through its pread operation.
#include <cstdint>

struct part_table_t;
struct disk_dev_t;

// Open-mode bits (access_mode).
enum : uint32_t {
    DISK_MODE_RW = 2,               // read-write; without it writes are refused
    DISK_MODE_READAHEAD_8K = 4,     // 8 KiB read-ahead in the read cache
    DISK_MODE_READAHEAD_32K = 8,    // 32 KiB read-ahead in the read cache
    DISK_MODE_ALIGNED_MEMORY = 0x4000, // transfers need sector-aligned memory
};

// Enumeration flags of enumerate_disks.
enum : uint32_t {
    DISK_ENUM_VOLUMES = 1,  // "\\.\C:" .. "\\.\Z:"
    DISK_ENUM_PHYSICAL = 4, // "\\.\PhysicalDrive0" .. 15 instead of the volumes
};

struct disk_dev_t {
    char long_description_text[128];
    char short_description_text[128];
    uint32_t cylinders;
    uint32_t heads_per_cylinder;
    uint32_t sectors_per_head;
    uint32_t bytes_per_sector;
    uint64_t disk_size;
    char *device;
    char *model;
    char *serial_no;
    char *firmware_text;
    const char *(*description)(disk_dev_t *disk);
    const char *(*description_short)(disk_dev_t *disk);
    int32_t (*pread)(disk_dev_t *disk, void *buffer, uint32_t count, uint64_t offset);
    int32_t (*pwrite)(disk_dev_t *disk, const void *buffer, uint32_t count, uint64_t offset);
    int32_t (*sync)(disk_dev_t *disk);
    void (*clean)(disk_dev_t *disk);
    const part_table_t *arch;
    const part_table_t *detected_arch;
    void *data;
    uint64_t real_size;
    uint64_t offset;
    uint8_t *rbuffer;
    uint8_t *wbuffer;
    uint32_t rbuffer_size;
    uint32_t wbuffer_size;
    uint32_t written_flag;
    uint32_t geometry_checked;
    uint32_t access_mode;
    uint32_t unit;
    uint32_t sector_size;
};

struct disk_node_t {
    disk_dev_t *disk;
    disk_node_t *prev;
    disk_node_t *next;
};

struct chs_t {
    uint32_t cylinder;
    uint32_t head;
    uint32_t sector; // counts from 1
};

// Size text ("%u MB / %u MiB" and the like) into a buffer of at least 100 bytes.
void size_to_text(char *buffer, uint64_t size);

// Geometry arithmetic over the disk's heads, sectors per track and sector size.
uint64_t chs_to_offset(const disk_dev_t *disk, const chs_t *chs);
uint32_t offset_to_sector(const disk_dev_t *disk, uint64_t offset);
uint32_t offset_to_head(const disk_dev_t *disk, uint64_t offset);
uint32_t offset_to_cylinder(const disk_dev_t *disk, uint64_t offset);
void offset_to_chs(const disk_dev_t *disk, uint64_t offset, chs_t *chs);

// Opens every device the flags select ("\\.\C:" .. "\\.\Z:", or the physical drives)
// and returns the first node of the list, or null.
disk_node_t *enumerate_disks(uint32_t mode, uint32_t flags);
// Re-reads sector 0 of every listed disk whose geometry was taken from it.
void hd_update_all_geometry(void);
