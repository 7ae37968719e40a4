#pragma once
// Signatures the format modules register for one pass, the first-level index over
// them, and the header search that runs once for every block of the pass.
// Implemented in signature_index.cpp and header_search.cpp.
#include <cstdint>

#include "file_recovery/carve/carved_file.h"

struct scan_params_t;
struct scan_options_t;

// Header checks may read this many bytes from the block start (or the block size
// when larger), so a signature must lie wholly inside them.
#define SIGNATURE_SPAN_MAX 65536u

struct signature_t {
    list_head_t link;
    const uint8_t *bytes; // owned by the registering module, valid for the pass
    uint32_t length;
    uint32_t offset;      // from the first byte of a block
    header_check_t header_check;
    format_stat_t *stat;
};

// One signature as the header search tries it: its first (up to 8) bytes as a word and
// a mask, compared at once, the rest by memcmp.
struct signature_probe_t {
    uint64_t head;
    uint64_t mask;
    uint32_t offset;
    uint32_t length;
    const signature_t *signature;
};

// A bucket's signatures in the bucket's order, in one array: the search walks it
// instead of the list.
struct signature_probes_t {
    signature_probe_t *probes;
    uint32_t count;
};

struct signature_index_t {
    list_head_t link;
    list_head_t buckets[256]; // by the block's byte at offset
    uint32_t offset;
    signature_probes_t probes[256]; // the buckets as the search walks them
    uint8_t used[256];              // 1 where the bucket holds a signature
};

// The index as the search walks it: its blocks in order, each with its probes. Most
// blocks find most buckets empty, which the small used table tells at once.
struct signature_level_t {
    uint32_t offset;
    const uint8_t *used;
    const signature_probes_t *buckets;
};

// The levels and the change of the index they were built after (signature_levels).
struct signature_walk_t {
    signature_level_t *levels;
    uint32_t count;
    uint64_t built;
};
extern signature_walk_t signature_walk;
extern uint64_t signature_index_changes;

extern list_head_t signature_list;
extern list_head_t signature_index_list;

// Registers one signature of a format. Returns 0, or -1 when it is refused: no
// bytes, or bytes that reach past SIGNATURE_SPAN_MAX (custom signatures come from a
// user's file).
int register_signature(uint32_t offset, const void *bytes, uint32_t length, header_check_t header_check,
                       format_stat_t *stat);
int signature_compare(const signature_t *a, const signature_t *b);
// Registers the signatures of every enabled format and indexes them; returns the
// pass's statistics array (ended by a null descriptor).
format_stat_t *register_enabled_formats(const format_enable_t *list);
void signature_index_free(void);
// The index's levels with their probes built from its lists; built again on the first
// search after the index changed (registration, indexing, freeing). *count gets how many.
const signature_level_t *signature_levels_build(uint32_t *count);
inline const signature_level_t *signature_levels(uint32_t *count)
{
    if (signature_walk.built != signature_index_changes)
        return signature_levels_build(count);
    *count = signature_walk.count;
    return signature_walk.levels;
}

// True while the file in progress is too small for a new header to be looked for.
bool header_guard_holds(const carved_file_t *file);
// True while the file in progress holds the block at its size: its own walk placed the
// block inside its structure (inside_end, or a record there that its record_check
// takes), so a header there is the file's content, unless the look-ahead found the walk
// doesn't take its next record where the file's blocks put it. previous is the file's
// block before it (blocksize bytes each).
bool file_walk_holds(const carved_file_t *file, const uint8_t *previous, const uint8_t *block, uint32_t blocksize);
// True when the look-ahead read the record the file's walk waits for and the walk
// didn't take it there (hold_look_ahead.h): nothing of the walk's holds.
bool walk_hold_refused(const carved_file_t *file);

// Walks the index for one block: the first signature whose bytes stand in the block
// and whose header check accepts it (new_file then holds the check's result), or null.
const signature_t *signature_index_find(const uint8_t *block, uint32_t buffer_size, uint32_t detection,
                                        const carved_file_t *in_progress, carved_file_t *new_file);

// Header search for the block at byte offset `offset`. The block pointer has
// max(block size, 65536) bytes of data after it and the previous block before it.
// *finished is 0, or carved_file_close's result when the file in progress ended.
void search_headers(carved_file_t *file, scan_params_t *params, const scan_options_t *options,
                    const uint8_t *block, int *finished, uint64_t offset);

// True when a 512-byte record carries a tar header's magic at 257.
bool tar_record_has_magic(const uint8_t *record);
