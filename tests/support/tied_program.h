#pragma once
// A program that a test starts and that must not outlive it (a FUSE file system): it
// gets SIGTERM when the test process ends, however it ends.
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

// Starts argv[0] (a path) with argv; keep_fd, when not -1, stays open in it (its
// close-on-exec flag is cleared); quiet: its output goes to /dev/null. The child's
// pid, or -1.
pid_t start_tied_program(const std::vector<std::string> &argv, int keep_fd, bool quiet);

} // namespace testsupport
