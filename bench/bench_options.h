#pragma once
// What the benchmarks share for their options: flags given in the environment, and the
// page cache dropped for a cold run.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// An option given in the environment: set, and not "0".
inline bool env_flag(const char *name)
{
    const char *v = getenv(name);
    return v != nullptr && *v != '\0' && strcmp(v, "0") != 0;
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
