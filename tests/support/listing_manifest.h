#pragma once
// The listing manifests the fixture scripts write beside an image (images/<image>.manifest,
// tests/fixtures/make/20-listing.sh): per file, its state, size, time, SHA-256 and path.
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct manifest_line_t {
    bool deleted;
    uint64_t size;
    int64_t mtime;
    std::string sha256;
    std::string path; // from the root, with a leading "/"
};

std::vector<manifest_line_t> read_listing_manifest(const std::string &image);

} // namespace testsupport
