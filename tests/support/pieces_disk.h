#pragma once
// Volumes of which only the pieces recognition reads are committed
// (tests/fixtures/make/60-unix-fs.sh): images/unixfs/<name>.pieces.gz and its manifest.
#include "file_recovery/disk/disk.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct volume_piece_t {
    uint64_t offset;
    std::vector<uint8_t> bytes;
};

struct pieces_volume_t {
    uint64_t size = 0;                        // the volume's bytes
    std::vector<volume_piece_t> pieces;       // in order, not overlapping
    std::map<std::string, std::string> notes; // fs, label, blocksize, part_size
    std::vector<std::string> tool_lines;      // what the making tool printed
    // The note, or "" when the manifest has none.
    std::string note(const std::string &key) const;
    bool has(const std::string &key) const { return notes.count(key) != 0; }
    // The volume's bytes at [offset, offset + count): zeros between the pieces.
    std::vector<uint8_t> bytes_at(uint64_t offset, uint32_t count) const;
};

pieces_volume_t read_pieces_volume(const std::string &name);

// A read-only disk of the volume's size (or of `size` when not 0): the pieces where
// they lie, zeros elsewhere; reads past its end come back short. clean() frees it.
disk_dev_t *pieces_disk_new(const pieces_volume_t &volume, uint64_t size = 0, uint32_t sector_size = 512);

} // namespace testsupport
