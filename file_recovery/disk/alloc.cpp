/*
 * Allocation helpers that never return null: a failure logs a fatal message, closes the log and
 * exits with status 1.
 */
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

void *grow_or_die(void *items, uint32_t count, uint32_t *capacity, size_t item_size, uint32_t first, uint32_t most)
{
    // Capacity 0 becomes first, 16 becomes 32, and anything above UINT32_MAX / 2 becomes
    // UINT32_MAX so doubling cannot overflow; the result is then capped at most.
    uint32_t grown = *capacity == 0 ? first : *capacity > UINT32_MAX / 2 ? UINT32_MAX : *capacity * 2;
    if (grown > most)
        grown = most;
    auto *bigger = static_cast<uint8_t *>(zalloc_or_die(static_cast<size_t>(grown) * item_size));
    if (count != 0)
        memcpy(bigger, items, static_cast<size_t>(count) * item_size);
    free(items);
    *capacity = grown;
    return bigger;
}

void *zalloc_or_die(size_t size)
{
    // calloc(0) may give null; one byte keeps "never null" true.
    void *p = calloc(size == 0 ? 1 : size, 1);
    if (p == nullptr)
        alloc_failed(size);
    return p;
}
