#pragma once
// What the engine knows of a file format: its constant descriptor, an enable-list
// entry and the per-pass counters. The format table and the process-wide enable list
// over it are formats/format_table.h; a pass sees its enable list through the scan
// options.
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
