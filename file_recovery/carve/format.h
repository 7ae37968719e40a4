#pragma once
// What the engine knows of a file format: its constant descriptor, the process-wide
// enable list over the format table, and the per-pass counters.
#include <cstdint>

struct format_stat_t;

struct format_desc_t {
    const char *extension;   // default extension; also the key of the enable file
    const char *description; // human-readable name, may be empty
    uint64_t header_guard;   // no new header is searched while the file is not larger
    uint64_t max_size;       // a file stops growing at this size; 0 = no limit
    int32_t recover;         // 0: files are only followed, never saved
    uint32_t enabled_by_default;
    void (*register_signatures)(format_stat_t *stat);
};

// One per enabled format for one pass; the array ends with a null descriptor.
struct format_stat_t {
    uint32_t rejected;
    uint32_t recovered;
    const format_desc_t *descriptor;
};

struct format_enable_t {
    uint32_t enabled;
    const format_desc_t *descriptor; // null ends the list
};

// Number of formats the table holds.
#define FORMAT_TABLE_SIZE 279u

// One entry per descriptor of the format table, in table order, then a null entry.
extern format_enable_t format_enable_list[FORMAT_TABLE_SIZE + 1];

// Sets every entry's enabled flag to its descriptor's default (before each pass).
void format_enable_reset_defaults(format_enable_t *list);
