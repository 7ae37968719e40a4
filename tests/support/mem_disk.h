#pragma once
// Disks for engine tests: a disk_dev_t over bytes in memory, and the committed
// fixture images (gzip) unpacked once into the build tree.
#include "file_recovery/disk/disk.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// A read-only disk over a copy of the bytes; pread reads zeros past the data's end
// and returns the bytes that exist. clean() frees it. Counts every pread.
disk_dev_t *mem_disk_new(const std::vector<uint8_t> &bytes, uint32_t sector_size = 512);
// The bytes behind a memory disk (tests may change them before reading).
std::vector<uint8_t> &mem_disk_bytes(disk_dev_t *disk);
uint64_t mem_disk_read_count(disk_dev_t *disk);

// tests/fixtures/images/<name>.img.gz unpacked (once per build tree); returns the path
// of the plain image file, which tests must not change.
std::string fixture_image_file(const std::string &name);
// The same image as a memory disk.
disk_dev_t *fixture_image_disk(const std::string &name, uint32_t sector_size = 512);

} // namespace testsupport
