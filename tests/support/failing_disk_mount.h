#pragma once
// A failing disk as Linux reads it: a disk image whose chosen 512-byte sectors fail,
// served by a FUSE file system of our own (support/bad_sector_fs/) and read through the
// kernel, either as a loop device over that file (a block device, with its page cache),
// as the file itself read through the page cache (as an image file on a disk file
// system over a failing disk is, or on a FUSE one that keeps its files there), or as
// the file itself passed straight through to the program (direct I/O: no page cache
// holds it, and each read reaches the program as it was made). Needs root, /dev/fuse,
// loop devices and the program (built where libfuse3 is); where one is missing,
// `skipped` says which.
// Everything is undone when it is destroyed, and a test process that dies leaves
// nothing behind either: the file system gets SIGTERM with its parent and unmounts
// itself, and the loop device detaches itself once its last descriptor is closed.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

class failing_disk_mount {
public:
    enum road_t { LOOP_DEVICE, PAGE_CACHED_FILE, DIRECT_IO_FILE };

    // Serves the file `image` with the `bad` sectors failing; `dir` is an empty scratch
    // folder (the mount point and the read log go there). Each read is answered
    // `delay_us` microseconds late, one at a time, as by a slower disk.
    failing_disk_mount(const std::string &dir, const std::string &image, const std::set<uint64_t> &bad, road_t road,
                       uint32_t delay_us = 0);
    ~failing_disk_mount();
    failing_disk_mount(const failing_disk_mount &) = delete;
    failing_disk_mount &operator=(const failing_disk_mount &) = delete;

    std::string skipped; // why it could not be set up; "" when it was
    std::string volume;  // what to read: the loop device, or the failing file

    // The reads that reached the failing file, in order.
    struct read_t {
        uint64_t offset;
        uint32_t count;
        bool failed;
    };
    std::vector<read_t> reads() const;
    // How many of those reads each of `sectors` got (0 for one never read): the count
    // of device reads a test bounds, as a disk would see them (a read that touches a
    // sector counts once for it, whether it failed or not).
    std::map<uint64_t, uint32_t> reads_of(const std::set<uint64_t> &sectors) const;
    // The most reads any one of `sectors` got.
    uint32_t most_reads_of(const std::set<uint64_t> &sectors) const;
    // The one-sector reads after the first larger read that failed: a read that failed
    // being read again sector by sector (the read cache's way on an unbuffered road).
    static size_t sector_reads_after_a_failure(const std::vector<read_t> &reads);

private:
    void start(const std::string &image, const std::set<uint64_t> &bad, road_t road, uint32_t delay_us);
    void attach_loop_device(const std::string &file);
    std::string m_mount, m_log;
    pid_t m_pid = -1;
    int m_loop_fd = -1;
};

} // namespace testsupport
