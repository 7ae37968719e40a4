#include "file_recovery/disk/bad_sectors.h"

#include "file_recovery/disk/alloc.h"

#include <cstdlib>
#include <cstring>

// Index of the first run that ends at or after sector (count when none does).
static uint32_t run_at_or_after(const bad_sectors_t *bad, uint64_t sector)
{
    uint32_t lo = 0, hi = bad->count;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (bad->runs[mid].last < sector)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

bool bad_sectors_has(const bad_sectors_t *bad, uint64_t sector)
{
    uint32_t i = run_at_or_after(bad, sector);
    return i < bad->count && bad->runs[i].first <= sector;
}

uint64_t bad_sectors_next(const bad_sectors_t *bad, uint64_t sector)
{
    uint32_t i = run_at_or_after(bad, sector);
    if (i == bad->count)
        return UINT64_MAX;
    return bad->runs[i].first <= sector ? sector : bad->runs[i].first;
}

static uint64_t distance(const bad_run_t *run, uint64_t sector)
{
    return sector < run->first ? run->first - sector : sector - run->last;
}

static void erase_run(bad_sectors_t *bad, uint32_t i)
{
    memmove(bad->runs + i, bad->runs + i + 1, (bad->count - i - 1) * sizeof(bad_run_t));
    bad->count--;
}

bool bad_sectors_add(bad_sectors_t *bad, uint64_t sector, bad_run_t *forgotten)
{
    uint32_t i = run_at_or_after(bad, sector);
    if (i < bad->count && bad->runs[i].first <= sector)
        return false;
    const bool joins_before = i > 0 && bad->runs[i - 1].last + 1 == sector;
    const bool joins_after = i < bad->count && bad->runs[i].first == sector + 1;
    if (joins_before && joins_after) {
        bad->runs[i - 1].last = bad->runs[i].last;
        erase_run(bad, i);
        return false;
    }
    if (joins_before) {
        bad->runs[i - 1].last = sector;
        return false;
    }
    if (joins_after) {
        bad->runs[i].first = sector;
        return false;
    }
    bool evicted = false;
    if (bad->count == bad->capacity) {
        if (bad->capacity < BAD_SECTORS_MAX_RUNS) {
            bad->runs = static_cast<bad_run_t *>(
                grow_or_die(bad->runs, bad->count, &bad->capacity, sizeof(bad_run_t), 16, BAD_SECTORS_MAX_RUNS));
        } else {
            // Reads move on through a disk: the run farthest from this failure is the
            // one least likely to be asked for again.
            const uint32_t victim =
                distance(&bad->runs[0], sector) >= distance(&bad->runs[bad->count - 1], sector) ? 0 : bad->count - 1;
            *forgotten = bad->runs[victim];
            erase_run(bad, victim);
            if (victim < i)
                i--;
            evicted = true;
        }
    }
    memmove(bad->runs + i + 1, bad->runs + i, (bad->count - i) * sizeof(bad_run_t));
    bad->runs[i] = {sector, sector};
    bad->count++;
    return evicted;
}

void bad_sectors_free(bad_sectors_t *bad)
{
    free(bad->runs);
    *bad = {nullptr, 0, 0};
}
