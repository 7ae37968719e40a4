#pragma once
// A destination folder that fills up: a tmpfs of the given size mounted on it when
// this process may mount one (root), else a limit on the size of every file the
// process writes (a write past it fails with EFBIG instead of ending the process).
// Both are undone at the end of the scope.
#include <csignal>
#include <cstdint>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>

namespace testsupport {

struct LimitedDestination {
    std::string path;
    bool mounted = false;
    bool limited = false;
    rlimit saved{};

    LimitedDestination(const std::string &dir, uint64_t bytes) : path(dir)
    {
        const std::string options = "size=" + std::to_string(bytes);
        if (mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
            mounted = true;
            return;
        }
        signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit lower = saved;
        lower.rlim_cur = bytes;
        limited = setrlimit(RLIMIT_FSIZE, &lower) == 0;
    }
    ~LimitedDestination()
    {
        if (mounted)
            umount2(path.c_str(), MNT_DETACH);
        if (limited)
            setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, SIG_DFL);
    }
    LimitedDestination(const LimitedDestination &) = delete;
    LimitedDestination &operator=(const LimitedDestination &) = delete;
    const char *how() const { return mounted ? "tmpfs" : "file-size limit"; }
};

} // namespace testsupport
