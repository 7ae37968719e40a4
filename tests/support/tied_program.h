#pragma once
// A program that a test starts and that must not outlive it (a FUSE file system): it
// gets SIGTERM when the test process ends, however it ends; and what starting and
// ending a FUSE file system of the tests' own takes.
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

// Starts argv[0] (a path) with argv; keep_fd, when not -1, stays open in it (its
// close-on-exec flag is cleared); quiet: its output goes to /dev/null. The child's
// pid, or -1.
pid_t start_tied_program(const std::vector<std::string> &argv, int keep_fd, bool quiet);

// For a FUSE file system of the tests' own (program: its path, "" where libfuse3 was
// missing at build time; source: its folder under tests/support): why it cannot be
// mounted here, or "" when it can.
std::string own_fuse_unavailable(const char *program, const char *source);

// Waits for the byte such a program writes on fd once its file system answers: the
// byte, or -1 when the program ended first.
int wait_for_ready_byte(int fd);

// Unmounts such a file system (lazily) and ends the program (pid) that serves it.
void end_fuse_program(pid_t pid, const std::string &mount);

} // namespace testsupport
