#pragma once
// The files of the stop-export volume (tests/fixtures/make/65-stop-export.sh): two
// small ones, then an 8 MiB one that an export is stopped or killed in.
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct stop_export_file_t {
    std::string sha256;
    uint64_t size;
    uint64_t at; // its first byte on the volume (each file is one run)
    std::string path; // from the volume's root, "/"-separated
};

// The image's files in the order an export copies them; the large one is last.
std::vector<stop_export_file_t> read_stop_export_manifest();

} // namespace testsupport
