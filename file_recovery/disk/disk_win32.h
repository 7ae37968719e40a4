#pragma once
// The Windows device back end of the disk record (internal to the disk layer): the
// private block and the pieces disk_win32*.cpp share.
// Implemented in disk_win32.cpp, disk_win32_io.cpp and disk_win32_probe.cpp.
#include "file_recovery/disk/disk.h"
#include "platform/win32.h"

#include <cstdint>

struct win32_disk_data_t {
    HANDLE handle;
    DWORD access; // 3 read and write data, 1 read data
};

inline win32_disk_data_t *win32_data(const disk_dev_t *disk)
{
    return static_cast<win32_disk_data_t *>(disk->data);
}

// Device queries run once at open (disk_win32_probe.cpp).
uint32_t disk_get_sector_size_win32(HANDLE handle, const char *device, int verbose);
void disk_get_geometry_win32(disk_dev_t *disk, HANDLE handle, int verbose);
uint64_t disk_get_size_win32(HANDLE handle, const char *device, int verbose);
void disk_get_model_win32(disk_dev_t *disk, HANDLE handle, int verbose);

// Transfers (disk_win32_io.cpp). The raw calls take an absolute position and need
// sector-aligned requests; the aligned ones are the record's pread and pwrite.
int32_t file_win32_pread(disk_dev_t *disk, void *buffer, uint32_t count, uint64_t pos);
int32_t file_win32_pwrite(disk_dev_t *disk, const void *buffer, uint32_t count, uint64_t pos);
int32_t file_win32_pread_aligned(disk_dev_t *disk, void *buffer, uint32_t count, uint64_t offset);
int32_t file_win32_pwrite_aligned(disk_dev_t *disk, const void *buffer, uint32_t count, uint64_t offset);
int32_t file_win32_nopwrite(disk_dev_t *disk, const void *buffer, uint32_t count, uint64_t offset);
