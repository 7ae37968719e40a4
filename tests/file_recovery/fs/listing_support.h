#pragma once
// What the folder-listing tests share: a file system opened over a memory disk and
// walked into a list, the listed entries as plain values, the fixture manifests.
#include "file_recovery/disk/run_control.h"
#include "file_recovery/fs/dir_ctx.h"
#include "support/listing_manifest.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace listing {

struct listed_t {
    std::string path;
    uint64_t size;
    int64_t mtime;
    uint32_t status;
    uint32_t inode;
    uint32_t flags;
};

// The run control every walk's folder context is handed.
extern std::atomic<int32_t> run_control;

// A disk, its one partition and an open folder context whose files were collected.
struct walked_t {
    disk_dev_t *disk = nullptr;
    part_rec_t partition = {};
    dir_ctx_t ctx = {};
    list_head_t found = {&found, &found};
    int open_result = 0;

    ~walked_t();
    uint64_t writes() const; // calls of the disk's pwrite (there must be none)
    std::vector<listed_t> entries() const;
    const file_entry_t *find(const std::string &path) const;
};

// Takes the disk (freed with the result), opens it as upart_type and walks it. With
// table set, the partition is an entry of that table with the given type code.
std::unique_ptr<walked_t> walk_disk(disk_dev_t *disk, uint32_t upart_type, int mode,
                                    const part_table_t *table = nullptr, uint32_t type_code = 0);
// A whole file, read in one piece (images and some copies are tens of MiB).
std::vector<uint8_t> read_bytes(const std::string &path, size_t most = SIZE_MAX);
// The bytes of a fixture image (its first `most` bytes).
std::vector<uint8_t> read_image(const std::string &image, size_t most = SIZE_MAX);
// The fixture image file itself, opened read-only, as the disk.
std::unique_ptr<walked_t> walk_fixture(const std::string &image, uint32_t upart_type, int mode);

// The fixture manifests (support/listing_manifest.h).
using testsupport::manifest_line_t;
inline std::vector<manifest_line_t> read_manifest(const std::string &image)
{
    return testsupport::read_listing_manifest(image);
}

// Copies every collected entry into root + its folder, as the export does; returns
// each entry's path and result.
std::map<std::string, int> copy_all(walked_t &w, const std::string &root);

// The local time zone set to UTC for the whole test program.
void use_utc();

} // namespace listing
