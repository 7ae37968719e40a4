#pragma once
// Disks that show what the engine does with them: every read recorded, every write
// counted; a disk whose every read fails; a read-only disk over an image file.
#include "file_recovery/disk/disk.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct disk_read_t {
    uint64_t offset;
    uint32_t count;
};

// Wraps the disk's pread and pwrite; the records go when the disk is cleaned.
void disk_spy_attach(disk_dev_t *disk);
const std::vector<disk_read_t> &disk_spy_reads(disk_dev_t *disk);
uint64_t disk_spy_writes(disk_dev_t *disk);

// A disk of the given size whose every read fails (buffer zeroed, -1).
disk_dev_t *failing_disk_new(uint64_t size, uint32_t sector_size = 512);

// A record with a size and a geometry (cylinders, heads, sectors per track, sector
// size) and no device behind it: for the geometry arithmetic.
disk_dev_t geometry_record(uint64_t real_size, uint32_t c, uint32_t h, uint32_t s, uint32_t ss);

// The file opened read-only; pread reads it in place (zeros past its end, short count).
// Null when it can't be opened.
disk_dev_t *file_disk_new(const std::string &path, uint32_t sector_size = 512);

} // namespace testsupport
