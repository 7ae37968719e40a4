#pragma once
// The FAT32 and NTFS volumes of make_scan_images.sh (next to this file; needs root and
// FUSE for NTFS), made once in a folder: scan_fat32.img and scan_ntfs.img, with
// scan_files.sums, the size and SHA-256 of every file put on them (the deleted ones
// too). A volume may also be a link to a block device that holds such a volume (a loop
// device over a slower file system, say).
#include "bench_options.h"
#include "scan_child.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace benchscan {

struct scan_volumes_t {
    std::string folder;
    uint64_t gib;      // each volume's size
    uint64_t files;    // put on each, every fifth then deleted
    uint64_t smallest; // bytes of a file
    uint64_t largest;
};

inline std::string scan_volume_path(const scan_volumes_t &v, const char *kind)
{
    return v.folder + "/scan_" + kind + ".img";
}

// The volume of the kind ("fat32", "ntfs"), both made unless both are there at their
// size; exits when they can't be made.
inline std::string scan_volume(const scan_volumes_t &v, const char *kind)
{
    const uint64_t size = v.gib << 30;
    if (volume_size(scan_volume_path(v, "fat32")) != size || volume_size(scan_volume_path(v, "ntfs")) != size) {
        const std::string command = "bash '" RECOVERY_BENCH_SOURCE_DIR "/make_scan_images.sh' '" + v.folder + "' " +
                                    std::to_string(v.gib) + " " + std::to_string(v.files) + " " +
                                    std::to_string(v.smallest) + " " + std::to_string(v.largest);
        if (system(command.c_str()) != 0) {
            fprintf(stderr, "%s failed\n", command.c_str());
            exit(1);
        }
    }
    return scan_volume_path(v, kind);
}

// The volumes of many small files that the read comparison lists and exports: 1 GiB
// each, RECOVERY_BENCH_MANY_FILES files (default 100,000) of 256 bytes to 8 KiB, in the
// folder files_<n> of RECOVERY_BENCH_DIR.
inline scan_volumes_t many_files_volumes()
{
    const std::string files = env_or("RECOVERY_BENCH_MANY_FILES", "100000");
    return {env_or("RECOVERY_BENCH_DIR", ".") + "/files_" + files, 1, std::stoull(files), 256, 8192};
}

} // namespace benchscan
