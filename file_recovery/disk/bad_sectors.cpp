/*
 * Bad sectors are stored as packed runs in an array of fixed-size chunks, sorted within and across
 * chunks. Lookups binary-search the chunks, then the runs inside one. Adding a sector extends or
 * joins a neighbouring run while 16 bits allow; otherwise it inserts a one-sector run, splitting a
 * full chunk or opening a new one. Removing shrinks, erases or splits a run.
 */
#include "file_recovery/disk/bad_sectors.h"

#include "file_recovery/disk/alloc.h"

#include <cstdlib>
#include <cstring>

namespace {

const uint64_t FIRST_MASK = (uint64_t{1} << 48) - 1;
const uint64_t MAX_MORE = 0xFFFF; // sectors a run holds after its first

uint64_t first_of(uint64_t run)
{
    return run & FIRST_MASK;
}

uint64_t last_of(uint64_t run)
{
    // The run's last sector is its first plus the count in the high 16 bits: first 1000 with 3
    // above gives 1003.
    return first_of(run) + (run >> 48);
}

uint64_t packed(uint64_t first, uint64_t last)
{
    // Callers keep last - first within MAX_MORE, since more would spill past 16 bits. packed(1000,
    // 1003) stores 1000 with 3 in the high bits.
    return first | (last - first) << 48;
}

// Where a run lies: chunk and index in it.
struct place_t {
    uint32_t chunk;
    uint32_t index;
};

// The first run that ends at or after sector; chunk == count when none does.
place_t run_at_or_after(const bad_sectors_t *bad, uint64_t sector)
{
    // A lower-bound search over the chunks by the end of each one's last run, then over that
    // chunk's runs. That chunk's last run ends at or after sector, so the second search always
    // lands inside it.
    uint32_t lo = 0, hi = bad->count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const bad_chunk_t *c = bad->chunks[mid];
        if (last_of(c->runs[c->count - 1]) < sector)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == bad->count)
        return {lo, 0};
    const bad_chunk_t *c = bad->chunks[lo];
    uint32_t a = 0, b = c->count;
    while (a < b) {
        const uint32_t mid = a + (b - a) / 2;
        if (last_of(c->runs[mid]) < sector)
            a = mid + 1;
        else
            b = mid;
    }
    return {lo, a};
}

uint64_t *run_ref(bad_sectors_t *bad, place_t p)
{
    return &bad->chunks[p.chunk]->runs[p.index];
}

// The run before p, or null.
uint64_t *run_before(bad_sectors_t *bad, place_t p)
{
    if (p.index > 0)
        return &bad->chunks[p.chunk]->runs[p.index - 1];
    if (p.chunk == 0)
        return nullptr;
    bad_chunk_t *c = bad->chunks[p.chunk - 1];
    return &c->runs[c->count - 1];
}

bad_chunk_t *new_chunk(bad_sectors_t *bad, uint32_t at)
{
    if (bad->count == bad->capacity)
        bad->chunks = static_cast<bad_chunk_t **>(
            grow_or_die(bad->chunks, bad->count, &bad->capacity, sizeof(bad_chunk_t *), 16, UINT32_MAX / 2));
    // Opens slot at by shifting the later pointers. The new chunk starts empty, and the caller
    // puts a run in it at once, because every search reads a chunk's last run.
    memmove(bad->chunks + at + 1, bad->chunks + at, (bad->count - at) * sizeof(bad_chunk_t *));
    auto *c = static_cast<bad_chunk_t *>(zalloc_or_die(sizeof(bad_chunk_t)));
    bad->chunks[at] = c;
    bad->count++;
    return c;
}

void erase_run(bad_sectors_t *bad, place_t p)
{
    bad_chunk_t *c = bad->chunks[p.chunk];
    memmove(c->runs + p.index, c->runs + p.index + 1, (c->count - p.index - 1) * sizeof(uint64_t));
    c->count--;
    bad->runs--;
    // An emptied chunk is freed and its slot closed, so no chunk is left with no run.
    if (c->count == 0) {
        free(c);
        memmove(bad->chunks + p.chunk, bad->chunks + p.chunk + 1, (bad->count - p.chunk - 1) * sizeof(bad_chunk_t *));
        bad->count--;
    }
}

// Puts a new run at p (before the run there; p.chunk == count: after every run).
void insert_run(bad_sectors_t *bad, place_t p, uint64_t run)
{
    // Between two chunks the end of the earlier one is the same place, and may have room.
    if (p.chunk > 0 && (p.chunk == bad->count || p.index == 0) &&
        (p.chunk == bad->count || bad->chunks[p.chunk - 1]->count < BAD_SECTORS_CHUNK_RUNS)) {
        // A run going at index 0 of chunk 3 can go at the end of chunk 2 when that has room. A run
        // after every run always moves to the end of the last chunk; the full case is handled
        // below.
        p.chunk--;
        p.index = bad->chunks[p.chunk]->count;
    }
    if (p.chunk == bad->count) {
        new_chunk(bad, p.chunk);
        p.index = 0;
    }
    bad_chunk_t *c = bad->chunks[p.chunk];
    if (c->count == BAD_SECTORS_CHUNK_RUNS) {
        if (p.index == c->count) {
            // Failures mostly come in the order the disk is read: a new chunk after a
            // full one starts with this run, so chunks stay full.
            c = new_chunk(bad, p.chunk + 1);
            p.index = 0;
        } else {
            // A full chunk of 512 is split: 256 runs stay and 256 go to a new chunk after it. An
            // index above 256 moves into the new chunk (300 becomes 44), while 256 itself stays at
            // the end of the first.
            bad_chunk_t *after = new_chunk(bad, p.chunk + 1);
            const uint32_t keep = BAD_SECTORS_CHUNK_RUNS / 2;
            after->count = c->count - keep;
            memcpy(after->runs, c->runs + keep, after->count * sizeof(uint64_t));
            c->count = keep;
            if (p.index > keep) {
                c = after;
                p.index -= keep;
            }
        }
    }
    memmove(c->runs + p.index + 1, c->runs + p.index, (c->count - p.index) * sizeof(uint64_t));
    c->runs[p.index] = run;
    c->count++;
    bad->runs++;
}

} // namespace

bool bad_sectors_has(const bad_sectors_t *bad, uint64_t sector)
{
    const place_t p = run_at_or_after(bad, sector);
    return p.chunk < bad->count && first_of(bad->chunks[p.chunk]->runs[p.index]) <= sector;
}

uint64_t bad_sectors_next(const bad_sectors_t *bad, uint64_t sector)
{
    const place_t p = run_at_or_after(bad, sector);
    if (p.chunk == bad->count)
        return UINT64_MAX;
    const uint64_t first = first_of(bad->chunks[p.chunk]->runs[p.index]);
    return first <= sector ? sector : first;
}

bool bad_sectors_run_from(const bad_sectors_t *bad, uint64_t sector, bad_run_t *run)
{
    const place_t p = run_at_or_after(bad, sector);
    if (p.chunk == bad->count)
        return false;
    const uint64_t r = bad->chunks[p.chunk]->runs[p.index];
    *run = {first_of(r), last_of(r)};
    return true;
}

bool bad_sectors_add(bad_sectors_t *bad, uint64_t sector)
{
    if (sector > FIRST_MASK)
        return false;
    const place_t p = run_at_or_after(bad, sector);
    uint64_t *after = p.chunk < bad->count ? run_ref(bad, p) : nullptr;
    // A sector already inside a run is not added twice.
    if (after != nullptr && first_of(*after) <= sector)
        return false;
    uint64_t *before = run_before(bad, p);
    // A neighbour is extended only while its high bits can count one more sector.
    const bool joins_before = before != nullptr && last_of(*before) + 1 == sector && (*before >> 48) < MAX_MORE;
    const bool joins_after = after != nullptr && first_of(*after) == sector + 1 && (*after >> 48) < MAX_MORE;
    // Runs 10..12 and 14..20 with 13 added become 10..20, and the later run is erased. When the
    // joined run would exceed MAX_MORE, only the earlier one grows.
    if (joins_before && joins_after && last_of(*after) - first_of(*before) <= MAX_MORE) {
        *before = packed(first_of(*before), last_of(*after));
        erase_run(bad, p);
    } else if (joins_before) {
        *before = packed(first_of(*before), sector);
    } else if (joins_after) {
        *after = packed(sector, last_of(*after));
    } else {
        // Placed at p, before the first run ending at or after sector, which keeps the runs
        // sorted.
        insert_run(bad, p, packed(sector, sector));
    }
    return true;
}

bool bad_sectors_remove(bad_sectors_t *bad, uint64_t sector)
{
    const place_t p = run_at_or_after(bad, sector);
    if (p.chunk == bad->count)
        return false;
    uint64_t *run = run_ref(bad, p);
    const uint64_t first = first_of(*run), last = last_of(*run);
    if (sector < first)
        return false;
    if (first == last)
        erase_run(bad, p);
    else if (sector == first)
        *run = packed(first + 1, last);
    else if (sector == last)
        *run = packed(first, last - 1);
    else {
        // Split in two: the part after the sector goes in after this run.
        *run = packed(first, sector - 1);
        // Removing 15 from 10..20 leaves 10..14 here and inserts 16..20 right after it.
        insert_run(bad, {p.chunk, p.index + 1}, packed(sector + 1, last));
    }
    return true;
}

uint64_t bad_sectors_memory(const bad_sectors_t *bad)
{
    // Each chunk counts at its full size whatever its count, plus every pointer slot allocated.
    return uint64_t{bad->capacity} * sizeof(bad_chunk_t *) + uint64_t{bad->count} * sizeof(bad_chunk_t);
}

void bad_sectors_free(bad_sectors_t *bad)
{
    for (uint32_t i = 0; i < bad->count; i++)
        free(bad->chunks[i]);
    free(bad->chunks);
    *bad = {nullptr, 0, 0, 0};
}
