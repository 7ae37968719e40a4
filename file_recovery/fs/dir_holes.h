#pragma once
// A folder read from a failing disk: the stretches of its bytes that did not read. A
// sector that failed reads as zeros, which a parser would take for the folder's end
// (FAT) or for unused entries; so the parsers take the stretches between the holes,
// each on its own, and an entry set that a hole cuts is never joined across it.
#include <cstdint>

#include "file_recovery/disk/disk.h"

#define DIR_ENTRY_BYTES 32 // FAT and exFAT entries alike

struct dir_hole_t {
    uint32_t from; // bytes [from, to) of the folder
    uint32_t to;
};

struct dir_holes_t {
    dir_hole_t *runs; // in order, apart
    uint32_t count;
    uint32_t capacity;
};

// Reads count bytes at offset into folder + at (the folder's bytes, read in order);
// the bytes that did not read are zeros and noted in holes. True when all of them read.
bool dir_read_noting_holes(disk_dev_t *disk, uint8_t *folder, uint32_t at, uint32_t count, uint64_t offset,
                           dir_holes_t *holes);
// Whether some byte of [from, to) lies in a hole.
bool dir_holes_touch(const dir_holes_t *holes, uint32_t from, uint32_t to);
void dir_holes_free(dir_holes_t *holes);

// Gives parse each stretch of whole entries that lies between holes, in order, and
// whether a hole lies right before it; parse returns false where the folder ends.
typedef bool (*dir_stretch_fn)(const uint8_t *entries, uint32_t size, bool after_hole, void *arg);
void dir_parse_stretches(const uint8_t *folder, uint32_t size, const dir_holes_t *holes, dir_stretch_fn parse,
                         void *arg);
// Whether check accepts each stretch of whole entries of the folder's bytes [from, to)
// that lies between holes (true when none does): a cluster is judged on what read of
// it, not on a hole's zeros, which a check would take for the folder's end.
bool dir_stretches_pass(const uint8_t *folder, uint32_t from, uint32_t to, const dir_holes_t *holes,
                        bool (*check)(const uint8_t *entries, uint32_t size));
