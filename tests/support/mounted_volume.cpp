/*
 * Builds a mounted scratch volume for tests. The constructor checks for root, loop devices, FUSE
 * and the tools. start then makes a sparse image, formats it, attaches it to a loop device and
 * mounts it, either by the kernel for ext4 or through a foreground exfat-fuse child. Any failure
 * sets skipped instead of throwing. The destructor unmounts, waits for or kills exfat-fuse, and
 * removes the image. find_program and run_quietly find and run the tools.
 */
#include "support/mounted_volume.h"

#include "support/loop_device.h"
#include "support/tied_program.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace testsupport {

std::string find_program(const std::string &name)
{
    std::string dirs = getenv("PATH") != nullptr ? getenv("PATH") : "";
    // The sbin folders are appended, so they are searched after every PATH entry.
    dirs += ":/usr/sbin:/sbin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        // Empty entries, as in "a::b" or a trailing ":", are skipped rather than being taken as
        // the current folder.
        if (end > start && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return "";
}

int run_quietly(const char *const argv[])
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout and stderr go to /dev/null; stdin is inherited.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char *const *>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // A failed spawn, a failed wait and a child ended by a signal all give -1.
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

mounted_volume::mounted_volume(const std::string &dir, kind_t kind, uint64_t bytes)
    : path(dir + "/mnt"), m_dir(dir), m_image(dir + "/volume.img")
{
    const bool exfat = kind == EXFAT_FUSE;
    // The checks run in order and the first missing prerequisite gives the reason; start runs only
    // when every check passes.
    if (geteuid() != 0)
        skipped = "needs root to set up a loop device and mount a volume";
    else if (access("/dev/loop-control", R_OK | W_OK) != 0)
        skipped = "no loop devices here (/dev/loop-control)";
    else if (exfat && access("/dev/fuse", R_OK | W_OK) != 0)
        skipped = "no /dev/fuse here";
    else if (find_program(exfat ? "mkfs.exfat" : "mkfs.ext4").empty())
        skipped = exfat ? "mkfs.exfat is missing (exfatprogs)" : "mkfs.ext4 is missing (e2fsprogs)";
    else if (exfat && find_program("mount.exfat-fuse").empty())
        skipped = "mount.exfat-fuse is missing (exfat-fuse)";
    else
        start(kind, bytes);
}

void mounted_volume::start(kind_t kind, uint64_t bytes)
{
    mkdir(path.c_str(), 0755);
    const int fd = open(m_image.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // ftruncate gives the file its length without writing data, so the image is sparse.
    const bool sized = fd >= 0 && ftruncate(fd, static_cast<off_t>(bytes)) == 0;
    if (fd >= 0)
        close(fd);
    const std::string mkfs = find_program(kind == EXFAT_FUSE ? "mkfs.exfat" : "mkfs.ext4");
    const char *const exfat_args[] = {mkfs.c_str(), m_image.c_str(), nullptr};
    // Its tables written now, not by a kernel thread while it is used.
    const char *const ext4_args[] = {mkfs.c_str(), "-q", "-F", "-E", "lazy_itable_init=0,lazy_journal_init=0",
                                     m_image.c_str(), nullptr};
    // Both a failed sizing and a nonzero mkfs exit skip the volume.
    if (!sized || run_quietly(kind == EXFAT_FUSE ? exfat_args : ext4_args) != 0) {
        skipped = "the volume could not be made";
        return;
    }
    std::string device;
    m_loop_fd = loop_device_attach(m_image, false, &device);
    if (m_loop_fd < 0) {
        skipped = "no loop device could be set up over the volume";
        return;
    }
    if (kind == EXT4) {
        // The kernel mounts ext4 straight from the loop device; no helper process is involved, so
        // m_pid stays -1.
        m_mounted = mount(device.c_str(), path.c_str(), "ext4", 0, nullptr) == 0;
    } else {
        // In the foreground (-d), so that it is our child: it gets SIGTERM with us.
        m_pid = start_tied_program({find_program("mount.exfat-fuse"), "-d", device, path}, -1, true);
        // Counts as mounted only once wait_for_mount sees a file system root at the mount point.
        m_mounted = m_pid > 0 && wait_for_mount();
    }
    // The mount holds the device now: it detaches itself once that ends.
    close(m_loop_fd);
    m_loop_fd = -1;
    if (!m_mounted)
        skipped = "the volume could not be mounted";
}

// Until the mount point is another file system's root (10 s at most, and not past
// the program's end).
bool mounted_volume::wait_for_mount()
{
    const auto started = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - started < std::chrono::seconds(10)) {
        struct stat dir, mnt;
        // The mount point's device differing from its parent folder's device shows that another
        // file system's root now sits there.
        if (stat(m_dir.c_str(), &dir) == 0 && stat(path.c_str(), &mnt) == 0 && dir.st_dev != mnt.st_dev)
            return true;
        // If exfat-fuse exits before mounting, it is reaped here and m_pid cleared, so the
        // destructor does not wait on it.
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

mounted_volume::~mounted_volume()
{
    // A mount that refuses a plain unmount, for instance while busy, is detached lazily instead.
    if (m_mounted && umount2(path.c_str(), 0) != 0)
        umount2(path.c_str(), MNT_DETACH);
    if (m_pid > 0) {
        // Unmounted, exfat-fuse ends by itself; one that does not is ended.
        const auto started = std::chrono::steady_clock::now();
        // Polls every 10 ms for exfat-fuse to exit, and kills and reaps it after 10 s.
        while (waitpid(m_pid, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() - started > std::chrono::seconds(10)) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (m_loop_fd >= 0)
        close(m_loop_fd);
    // The image is removed whether or not setup succeeded.
    unlink(m_image.c_str());
}

} // namespace testsupport
