#pragma once
// A writable volume made by the real tools and mounted, for tests and benchmarks that
// export to a real destination: exFAT (mkfs.exfat, served by exfat-fuse over a loop
// device: a USB stick as Linux writes it, a destination that takes neither a rename
// that refuses to replace nor a hard link) or ext4 (mkfs.ext4, mounted by the kernel
// over a loop device). Needs root, loop devices, the tools and, for exFAT, /dev/fuse;
// where one is missing `skipped` says which. Everything is undone when it is
// destroyed. A test process that dies takes exfat-fuse with it (it gets SIGTERM and
// unmounts), and the loop device then detaches itself.
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace testsupport {

class mounted_volume {
public:
    enum kind_t { EXFAT_FUSE, EXT4 };

    // The image (bytes long, sparse) and the mount point are made in dir, an empty
    // scratch folder.
    mounted_volume(const std::string &dir, kind_t kind, uint64_t bytes);
    ~mounted_volume();
    mounted_volume(const mounted_volume &) = delete;
    mounted_volume &operator=(const mounted_volume &) = delete;

    std::string skipped; // why it could not be set up; "" when it was
    std::string path;    // the mounted folder

private:
    void start(kind_t kind, uint64_t bytes);
    bool wait_for_mount();
    std::string m_dir, m_image;
    pid_t m_pid = -1; // exfat-fuse, run in the foreground
    int m_loop_fd = -1;
    bool m_mounted = false;
};

// The path of a program in PATH, /usr/sbin or /sbin; "" when there is none.
std::string find_program(const std::string &name);

// Runs a program (argv[0] a path) with its output thrown away; its exit status, or -1.
int run_quietly(const char *const argv[]);

} // namespace testsupport
