#include "support/tied_program.h"

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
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
        if (getppid() != parent)
            _exit(1);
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

} // namespace testsupport
