#pragma once
// The sectors of a disk that could not be read, remembered so that no read touches
// them again (on a failing disk each such read is slow and wears it further). Kept as
// sorted runs in bounded memory.
#include <cstdint>

// Separate runs remembered at most (16 bytes each). Past that the run farthest from the
// newest failure is forgotten: its sectors may be read once more.
#define BAD_SECTORS_MAX_RUNS 4096

// Sectors first .. last (inclusive).
struct bad_run_t {
    uint64_t first;
    uint64_t last;
};

struct bad_sectors_t {
    bad_run_t *runs; // sorted, disjoint and not touching
    uint32_t count;
    uint32_t capacity;
};

bool bad_sectors_has(const bad_sectors_t *bad, uint64_t sector);
// The first remembered sector at or after `sector`; UINT64_MAX when there is none.
uint64_t bad_sectors_next(const bad_sectors_t *bad, uint64_t sector);
// Remembers a sector. When that needed room and the table was full, the run farthest
// from it was forgotten: true, and the run in *forgotten.
bool bad_sectors_add(bad_sectors_t *bad, uint64_t sector, bad_run_t *forgotten);
void bad_sectors_free(bad_sectors_t *bad);
