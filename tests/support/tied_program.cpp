/*
 * Starts and ends helper programs tied to the test process. The forked child gets SIGTERM when its
 * parent dies. Other helpers check what a FUSE helper needs, wait for the helper's ready byte, and
 * tear down by detaching the mount before killing the helper.
 */
#include "support/tied_program.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

pid_t start_tied_program(const std::vector<std::string> &argv, int keep_fd, bool quiet)
{
    std::vector<std::string> args = argv;
    std::vector<char *> pointers;
    for (std::string &a : args)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Only calls a forked child of a threaded process may make, until exec.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no signal will ever come, so the child
        // exits.
        if (getppid() != parent)
            _exit(1);
        // Clears close-on-exec so that this descriptor reaches the program.
        if (keep_fd >= 0)
            fcntl(keep_fd, F_SETFD, 0);
        if (quiet) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
        }
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    return pid;
}

std::string own_fuse_unavailable(const char *program, const char *source)
{
    if (*program == '\0')
        return std::string("the file system of tests/support/") + source + " was not built: libfuse3-dev is missing";
    if (geteuid() != 0)
        return "needs root to mount a FUSE file system";
    if (access("/dev/fuse", R_OK | W_OK) != 0)
        return "no /dev/fuse here";
    return "";
}

int wait_for_ready_byte(int fd)
{
    unsigned char c;
    ssize_t r;
    // Retries when a signal interrupts the read. Returns the byte as 0 to 255, or -1 on end of
    // file or error.
    do
        r = read(fd, &c, 1);
    while (r < 0 && errno == EINTR);
    return r == 1 ? c : -1;
}

void end_fuse_program(pid_t pid, const std::string &mount)
{
    umount2(mount.c_str(), MNT_DETACH);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

} // namespace testsupport
