// The stretches of a folder that did not read, and the parse of those between them.
#include "file_recovery/fs/dir_holes.h"

#include "file_recovery/disk/alloc.h"

#include <cstdlib>

namespace {
struct hole_note_t {
    dir_holes_t *holes;
    uint32_t base; // where the read lies in the folder
};
} // namespace

static void add_hole(dir_holes_t *holes, uint32_t from, uint32_t to)
{
    // Reads arrive in folder order, so a hole that starts at or before the last one's end extends
    // that one. For example, last [64,96) and new [96,128) become [64,128).
    if (holes->count != 0 && holes->runs[holes->count - 1].to >= from) {
        holes->runs[holes->count - 1].to = to;
        return;
    }
    // runs starts null with capacity 0; grow_or_die enlarges it as needed.
    if (holes->count == holes->capacity)
        holes->runs = static_cast<dir_hole_t *>(
            grow_or_die(holes->runs, holes->count, &holes->capacity, sizeof(dir_hole_t), 8, UINT32_MAX));
    holes->runs[holes->count++] = {from, to};
}

static void note_hole(void *arg, uint32_t from, uint32_t to)
{
    auto *note = static_cast<hole_note_t *>(arg);
    // The search reports offsets within this read, and base turns them into folder offsets.
    add_hole(note->holes, note->base + from, note->base + to);
}

bool dir_read_noting_holes(disk_dev_t *disk, uint8_t *folder, uint32_t at, uint32_t count, uint64_t offset,
                           dir_holes_t *holes)
{
    const uint32_t valid = disk_read_or_zeros(disk, folder + at, count, offset);
    // A full read leaves holes untouched.
    if (valid == count)
        return true;
    hole_note_t note = {holes, at};
    // The search starts from the count of valid bytes, and each failed stretch reaches add_hole
    // through note_hole.
    return disk_find_failed_sectors(disk, folder + at, count, offset, valid, note_hole, &note) == 0;
}

bool dir_holes_touch(const dir_holes_t *holes, uint32_t from, uint32_t to)
{
    // Half-open ranges overlap when each starts before the other ends. For example, run [32,64)
    // and range [64,96) do not touch.
    for (uint32_t i = 0; i < holes->count; i++)
        if (holes->runs[i].from < to && from < holes->runs[i].to)
            return true;
    return false;
}

void dir_holes_free(dir_holes_t *holes)
{
    // Resetting to empty lets the record be filled again or freed a second time without harm.
    free(holes->runs);
    *holes = {nullptr, 0, 0};
}

// The stretches of [from, to), as dir_parse_stretches gives them.
static void parse_stretches_in(const uint8_t *folder, uint32_t from, uint32_t to, const dir_holes_t *holes,
                               dir_stretch_fn parse, void *arg)
{
    uint32_t at = from;
    bool after_hole = false;
    // i goes up to count inclusive, so the stretch after the last hole is parsed too.
    for (uint32_t i = 0; i <= holes->count; i++) {
        if (i < holes->count && holes->runs[i].to <= at)
            continue; // a hole before the range
        uint32_t end = to;
        if (i < holes->count && holes->runs[i].from < to)
            end = holes->runs[i].from > at ? holes->runs[i].from : at;
        // Only the entries that lie whole outside the holes.
        const uint32_t first = (at + DIR_ENTRY_BYTES - 1) / DIR_ENTRY_BYTES * DIR_ENTRY_BYTES;
        // Rounding at up and end down keeps only whole entries. For example, at=40 and end=100
        // give first=64 and last=96, a single entry.
        const uint32_t last = end / DIR_ENTRY_BYTES * DIR_ENTRY_BYTES;
        if (last > first && !parse(folder + first, last - first, after_hole, arg))
            return;
        // Once the holes run out, or one reaches past to, nothing is left to parse.
        if (i == holes->count || holes->runs[i].to >= to)
            return;
        at = holes->runs[i].to;
        after_hole = true;
    }
}

void dir_parse_stretches(const uint8_t *folder, uint32_t size, const dir_holes_t *holes, dir_stretch_fn parse,
                         void *arg)
{
    parse_stretches_in(folder, 0, size, holes, parse, arg);
}

namespace {
struct stretch_check_t {
    bool (*check)(const uint8_t *entries, uint32_t size);
    bool passed;
};
} // namespace

static bool check_stretch(const uint8_t *entries, uint32_t size, bool, void *arg)
{
    auto *c = static_cast<stretch_check_t *>(arg);
    // Returning false stops the walk, so passed holds false after any failing stretch; when no
    // stretch is tried, it stays true from its start value.
    c->passed = c->check(entries, size);
    return c->passed;
}

bool dir_stretches_pass(const uint8_t *folder, uint32_t from, uint32_t to, const dir_holes_t *holes,
                        bool (*check)(const uint8_t *entries, uint32_t size))
{
    stretch_check_t c = {check, true};
    parse_stretches_in(folder, from, to, holes, check_stretch, &c);
    return c.passed;
}
