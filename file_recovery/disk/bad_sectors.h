#pragma once
// The sectors of a disk that could not be read, remembered so that no read touches
// them again (on a failing disk each such read is slow and wears it further). Nothing
// is ever forgotten: a dying disk can have hundreds of thousands of bad sectors, and a
// forgotten one would be read again by every later reader. Runs of neighbouring sectors
// are merged and each run takes 8 bytes (8 MiB for a million separate bad sectors),
// kept sorted in chunks so that adding and finding stay cheap however many there are.
#include <cstdint>

// Sectors first .. last (inclusive).
struct bad_run_t {
    uint64_t first;
    uint64_t last;
};

// Runs held by one chunk.
#define BAD_SECTORS_CHUNK_RUNS 512

// A run packed in 8 bytes: its first sector in the low 48 bits (sector numbers of a disk
// below 128 PiB), the sectors after it in the high 16. A longer run is held as several
// that touch.
struct bad_chunk_t {
    uint32_t count;
    uint64_t runs[BAD_SECTORS_CHUNK_RUNS];
};

struct bad_sectors_t {
    bad_chunk_t **chunks; // in sector order; the runs of all of them are sorted and disjoint
    uint32_t count;
    uint32_t capacity;
    uint64_t runs; // in all chunks
};

bool bad_sectors_has(const bad_sectors_t *bad, uint64_t sector);
// The first remembered sector at or after `sector`; UINT64_MAX when there is none.
uint64_t bad_sectors_next(const bad_sectors_t *bad, uint64_t sector);
// The first run that ends at or after `sector`, in *run; false when there is none.
bool bad_sectors_run_from(const bad_sectors_t *bad, uint64_t sector, bad_run_t *run);
// Remembers a sector; true when it was not remembered yet. A sector past what 48 bits
// number is not remembered.
bool bad_sectors_add(bad_sectors_t *bad, uint64_t sector);
// Forgets a sector; true when it was remembered. For a set of sectors kept the same way
// that do come off it (the read cache's sectors still to be read alone).
bool bad_sectors_remove(bad_sectors_t *bad, uint64_t sector);
// Bytes the memory takes.
uint64_t bad_sectors_memory(const bad_sectors_t *bad);
void bad_sectors_free(bad_sectors_t *bad);
