#include "file_recovery/disk/alloc.h"

#include "file_recovery/disk/log.h"

#include <cstdlib>
#include <cstring>

void alloc_failed(size_t size)
{
    log_message(LOG_LEVEL_FATAL, "\nCan't allocate %lu bytes of memory.\n", static_cast<unsigned long>(size));
    close_log();
    exit(1);
}

void *zalloc_or_die(size_t size)
{
    // calloc(0) may give null; one byte keeps "never null" true.
    void *p = calloc(size == 0 ? 1 : size, 1);
    if (p == nullptr)
        alloc_failed(size);
    return p;
}
