#pragma once
// The manifests of the free-space fixtures (tests/fixtures/make/40-freespace.sh):
// the file system's own counts, the tree's live and deleted files, the bytes live
// files occupy, the files written into free clusters and the deleted folders' clusters.
// The deleted-folders volume (make/45-deleted-folders.sh) has a manifest of this form.
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct freespace_run_t {
    std::string path;
    uint64_t first; // byte offsets in the volume, inclusive
    uint64_t last;
};

struct freespace_placed_t {
    uint64_t offset;
    uint64_t size;
    std::string sha256;
    std::string name; // under tests/fixtures/src/freespace/placed
};

// A deleted folder whose cluster lies in free space (FAT volumes: it still begins with
// its "." and ".." entries).
struct freespace_folder_t {
    std::string path;
    uint64_t offset;
};

struct freespace_manifest_t {
    uint64_t cluster_size = 0;
    uint64_t clusters = 0;
    uint64_t free_clusters = 0;
    uint64_t heap_start = 0; // byte offset of the first cluster
    std::vector<std::string> live;
    std::vector<std::string> deleted;
    std::vector<freespace_run_t> runs;
    std::vector<freespace_placed_t> placed;
    std::vector<freespace_folder_t> folders;
};

// images/<image>.manifest; fails the calling test (ADD_FAILURE) when it can't be read.
freespace_manifest_t read_freespace_manifest(const std::string &image);

} // namespace testsupport
