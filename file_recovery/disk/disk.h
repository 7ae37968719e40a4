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
    DISK_MODE_UNBUFFERED = 0x8000,     // set by the back end: read unbuffered, nothing reads ahead beneath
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

// ---- Windows device back end (disk_win32*.cpp) ----------------------------------------
// Opens one device ("\\.\C:", "\\.\PhysicalDrive0", or any path CreateFileA takes) and
// builds its record; null when it does not open or has no size.
disk_dev_t *file_test_availability_win32(uint32_t mode, const char *device, int verbose);

// ---- Records and the process-wide disk list (disk_record.cpp, disk_enum.cpp) ----------
void init_disk_fields(disk_dev_t *disk);
void free_disk(disk_dev_t *disk);
// Opens the volumes (flags DISK_ENUM_VOLUMES) or the physical drives
// (DISK_ENUM_PHYSICAL) into a new list; that list becomes the process-wide one that
// free_disk_list works on. Its owner may also free it node by node itself, then
// enumerate again before calling it. The disks come without a partition-table type
// (arch null): whoever builds the volume list sets the default.
disk_node_t *enumerate_disks(uint32_t mode, uint32_t flags);
// Closes every disk of the process-wide list and frees its nodes; returns the OR of
// the disks' written flags.
uint32_t free_disk_list(void);

// ---- Geometry (disk_geometry.cpp) -------------------------------------------------------
// The geometry a partition table reads from sector 0 is set by partition/part_geometry.h.
void fix_disk_geometry(disk_dev_t *disk);
uint64_t chs_to_offset(const disk_dev_t *disk, const chs_t *chs);
uint32_t offset_to_sector(const disk_dev_t *disk, uint64_t offset);
uint32_t offset_to_head(const disk_dev_t *disk, uint64_t offset);
uint32_t offset_to_cylinder(const disk_dev_t *disk, uint64_t offset);
void offset_to_chs(const disk_dev_t *disk, uint64_t offset, chs_t *chs);

// ---- Reads that may come short (disk_read.cpp) -------------------------------------------
// What every pread gives: count when all of it was read. Otherwise the bytes before the
// first byte that could not be read (0, or -1 when the device could not even be
// reached), while the buffer still holds every sector that did read, in its place, and
// zeros for those that did not (the read cache reads a failed request again sector by
// sector for this); never bytes an earlier read left there.
//
// Reads count bytes at offset through the disk's pread. Every byte that could not be
// read is zero, every one that could is there. Returns count when all were read, else
// the bytes before the first that failed: the caller learns that some sector failed,
// and keeps the buffer whole all the same.
uint32_t disk_read_or_zeros(disk_dev_t *disk, void *buffer, uint32_t count, uint64_t offset);
// After a read of [offset, offset + count) into buffer came back short, `valid` bytes
// whole (what disk_read_or_zeros returned): which of its sectors did not read. Each
// sector from the first failure on is asked for alone, in its place in buffer; the read
// cache answers from what it has just read and from its memory of failed sectors, so no
// failed sector is read from the device again. Calls failed(arg, from, to) for each
// stretch [from, to) of the request that did not read (zeros in buffer), in order;
// returns the bytes that did not read.
typedef void (*disk_failed_fn)(void *arg, uint32_t from, uint32_t to);
uint32_t disk_find_failed_sectors(disk_dev_t *disk, void *buffer, uint32_t count, uint64_t offset, uint32_t valid,
                                  disk_failed_fn failed, void *arg);
// For a read that gives only a prefix (a raw device read, the NTFS library): bytes
// [valid, count) become zero, valid being what it returned (`got`, negative when it
// failed) within 0 .. count. Returns valid.
uint32_t zero_unread_tail(void *buffer, uint32_t count, int64_t got);

// ---- Texts (disk_text.cpp) ---------------------------------------------------------------
#define SIZE_TEXT_MIN 100
// "%u B", "%u KB / %u KiB", ... into a buffer of at least SIZE_TEXT_MIN bytes.
void size_to_text(char *text, uint64_t size);
