#pragma once
// What the benchmarks share for their options: flags and values given in the
// environment, and the page cache dropped for a cold run or filled for a warm one.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

// An option given in the environment: set, and not "0".
inline bool env_flag(const char *name)
{
    const char *v = getenv(name);
    return v != nullptr && *v != '\0' && strcmp(v, "0") != 0;
}

// A value given in the environment, or the fallback when it is unset or empty.
inline std::string env_or(const char *name, const char *fallback)
{
    const char *v = getenv(name);
    return v != nullptr && *v != '\0' ? v : fallback;
}

// BENCH_COLD: nothing of the volumes in memory (needs root); exits when it can't.
inline void drop_page_cache()
{
    sync();
    const int fd = open("/proc/sys/vm/drop_caches", O_WRONLY);
    if (fd < 0 || write(fd, "3", 1) != 1) {
        fprintf(stderr, "BENCH_COLD: cannot drop the page cache (root needed)\n");
        exit(1);
    }
    close(fd);
}

// Before a timed run: with BENCH_COLD the page cache dropped, else each file (or block
// device) read once through it, so that a build that reads through the page cache finds
// the volume there, as one read a moment ago.
inline void set_page_cache(const std::vector<std::string> &paths)
{
    if (env_flag("BENCH_COLD")) {
        drop_page_cache();
        return;
    }
    std::vector<char> buffer(1 << 20);
    for (const std::string &path : paths) {
        const int fd = open(path.c_str(), O_RDONLY);
        while (fd >= 0 && read(fd, buffer.data(), buffer.size()) > 0) {
        }
        if (fd >= 0)
            close(fd);
    }
}
