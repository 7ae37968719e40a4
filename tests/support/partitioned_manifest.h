#pragma once
// The manifests of the partitioned-disk fixtures (tests/fixtures/make/50-partitioned.sh):
// the partitions as sfdisk --json or sgdisk -i gave them, the links of an MBR chain,
// what each partition holds and the tree's live and deleted files in it.
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct manifest_part_t {
    uint32_t number = 0;
    uint64_t first = 0;   // sectors
    uint64_t sectors = 0;
    std::string type;     // MBR: the type byte in hex; GPT: the type GUID
    bool bootable = false;
    std::string name;     // GPT
    std::string unique_guid; // GPT
    std::string fs;       // fat32, ntfs, exfat, or "" for none
};

struct manifest_file_t {
    bool deleted = false;
    uint32_t part = 0;
    std::string path;
    std::string sha256;
};

struct partitioned_manifest_t {
    uint32_t sector_size = 0;
    uint64_t size = 0;
    std::vector<manifest_part_t> parts;
    std::vector<std::pair<uint64_t, uint64_t>> links; // first sector, sectors
    std::vector<manifest_file_t> files;

    const manifest_part_t *part(uint32_t number) const;
    // The files of one partition, deleted or live.
    std::vector<manifest_file_t> files_of(uint32_t number, bool deleted) const;
};

// images/<image>.manifest; fails the calling test (ADD_FAILURE) when it can't be read.
partitioned_manifest_t read_partitioned_manifest(const std::string &image);

} // namespace testsupport
