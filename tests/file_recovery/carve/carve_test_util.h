/*
 * Turns tables of Range values into search-space lists of alloc_data_t nodes and reads them back,
 * so a test can state a list as a vector and compare it with ==. build appends nodes in table
 * order, ranges and range_at walk the list from its head, and SpaceList owns a head whose nodes
 * search_space_free releases when it goes out of scope. blocks reads a carved file's block list in
 * order, and new_record makes a reset record on the heap.
 */
#pragma once
// Helpers of the carving-engine tests: search-space lists from tables and back, and
// a scan set-up over a memory disk.
#include "file_recovery/carve/carved_file.h"
#include "file_recovery/carve/scan_params.h"
#include "file_recovery/carve/search_space.h"
#include "file_recovery/disk/alloc.h"

#include <cstring>
#include <ostream>
#include <utility>
#include <vector>

namespace carvetest {

// end is the range's last byte, as tests build split ranges with the next start minus one; a null
// stat means unmarked, and == compares stat by pointer.
struct Range {
    uint64_t start;
    uint64_t end;
    const format_stat_t *stat = nullptr;
    bool operator==(const Range &o) const { return start == o.start && end == o.end && stat == o.stat; }
};

inline std::ostream &operator<<(std::ostream &os, const Range &r)
{
    return os << "[" << r.start << "," << r.end << (r.stat != nullptr ? ",marked]" : "]");
}

// Appends without sorting or merging, so the table's order is the list's order; the list then owns
// each node.
inline void build(list_head_t *list, const std::vector<Range> &ranges)
{
    for (const Range &r : ranges) {
        auto *a = static_cast<alloc_data_t *>(zalloc_or_die(sizeof(alloc_data_t)));
        a->start = r.start;
        a->end = r.end;
        a->stat = const_cast<format_stat_t *>(r.stat);
        a->data = 1;
        list_append(&a->link, list);
    }
}

inline std::vector<Range> ranges(list_head_t *list)
{
    std::vector<Range> out;
    list_for_each(pos, list) {
        alloc_data_t *a = list_entry(pos, alloc_data_t, link);
        out.push_back({a->start, a->end, a->stat});
    }
    return out;
}

// index must be below the list's length: the walk follows next pointers and never checks for the
// head.
inline alloc_data_t *range_at(list_head_t *list, size_t index)
{
    list_head_t *pos = list->next;
    while (index-- > 0)
        pos = pos->next;
    return list_entry(pos, alloc_data_t, link);
}

// A search-space list that is freed when the test ends.
struct SpaceList {
    list_head_t head;
    SpaceList() { list_init(&head); }
    explicit SpaceList(const std::vector<Range> &r) : SpaceList() { build(&head, r); }
    ~SpaceList() { search_space_free(&head); }
    // Copying is deleted so that two objects never free the same nodes.
    SpaceList(const SpaceList &) = delete;
    SpaceList &operator=(const SpaceList &) = delete;
};

inline std::vector<std::pair<uint64_t, uint64_t>> blocks(const carved_file_t *file)
{
    std::vector<std::pair<uint64_t, uint64_t>> out;
    const list_head_t *head = &file->location.link;
    for (const list_head_t *p = head->next; p != head; p = p->next) {
        const file_block_t *b = list_entry(const_cast<list_head_t *>(p), file_block_t, link);
        out.emplace_back(b->start, b->end);
    }
    return out;
}

// The caller owns the record; blocksize is set after the reset.
inline carved_file_t *new_record(uint32_t blocksize)
{
    auto *f = static_cast<carved_file_t *>(zalloc_or_die(sizeof(carved_file_t)));
    carved_file_reset(f);
    f->blocksize = blocksize;
    return f;
}

} // namespace carvetest
