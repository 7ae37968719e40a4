#include "file_recovery/carve/search_space.h"

#include "file_recovery/carve/search_space_cursor.h"

#include <algorithm>
#include <vector>

// A walk's next record lies far on, or past the end of the space, as often as not (a cut
// file, a length that claims more than is left), and free space may hold a range for
// every other cluster: stepping range by range there would cost every walk the ranges
// that remain. So the blocks from a range to the end of the space are counted once, at
// every few ranges (marks), and a mark is kept while no change to the space reaches its
// range: the loops change the space where they stand and behind, while what they look
// for lies ahead.

namespace {

struct mark_t {
    const alloc_data_t *range;
    uint64_t start; // the range's first byte
    uint64_t left;  // blocks from its first byte to the end of the space
};

struct ahead_marks_t {
    list_head_t *list = nullptr;
    uint32_t blocksize = 0;
    std::vector<mark_t> marks;
    size_t valid = 0;     // marks[valid..] still hold
    uint64_t touched = 0; // the highest byte a change reached since they were counted
    uint64_t stepped = 0; // ranges stepped over since
    uint64_t counted = 0; // ranges the count stepped over
};

// One scan at a time walks a search space (the loops run on the scan thread).
ahead_marks_t g_ahead;

const unsigned mark_every = 16;

enum walk_result_t { WALK_FOUND, WALK_SPACE_END, WALK_AT_RANGE, WALK_LIMIT };

// Steps *n blocks on from (*range, *offset) range by range, as search_space_next_block
// steps, until the block is found (the position is then on it), the space ends, the
// position reaches range stop (*n then counts from its start) or limit ranges were
// stepped over.
walk_result_t walk(list_head_t *list, const alloc_data_t **range, uint64_t *offset, uint64_t *n, uint32_t blocksize,
                   const alloc_data_t *stop, uint64_t limit)
{
    const alloc_data_t *r = *range;
    uint64_t at = *offset;
    uint64_t stepped = 0;
    walk_result_t result = WALK_LIMIT;
    while (r != stop && stepped < limit) {
        // Blocks start in the range from at on up to its last byte.
        const uint64_t here = at <= r->end ? (r->end - at) / blocksize + 1 : 0;
        if (*n < here) {
            at += *n * blocksize;
            *n = 0;
            result = WALK_FOUND;
            break;
        }
        *n -= here;
        list_head_t *next = r->link.next;
        if (next == list) {
            result = WALK_SPACE_END;
            break;
        }
        r = list_entry(next, alloc_data_t, link);
        at = r->start;
        stepped++;
    }
    if (r == stop && result == WALK_LIMIT)
        result = WALK_AT_RANGE;
    g_ahead.stepped += stepped;
    *range = r;
    *offset = at;
    return result;
}

// No marks, for the space list at the block size.
void marks_clear(ahead_marks_t *a, list_head_t *list, uint32_t blocksize)
{
    a->list = list;
    a->blocksize = blocksize;
    a->marks.clear();
    a->valid = 0;
    a->touched = 0;
    a->stepped = 0;
    a->counted = 0;
}

// Counts the blocks from the ranges after from to the end of the space, a mark every
// mark_every ranges.
void count_marks(ahead_marks_t *a, list_head_t *list, const alloc_data_t *from, uint32_t blocksize)
{
    uint64_t touched;
    (void)search_space_touched_take(&touched);
    marks_clear(a, list, blocksize);
    uint64_t before = 0;
    for (list_head_t *pos = from->link.next; pos != list; pos = pos->next, a->counted++) {
        const alloc_data_t *r = list_entry(pos, alloc_data_t, link);
        if (a->counted % mark_every == 0)
            a->marks.push_back({r, r->start, before});
        before += (r->end - r->start) / blocksize + 1;
    }
    for (mark_t &m : a->marks)
        m.left = before - m.left;
}

// Drops the marks a change reached since they were counted, and all of them when the
// space or the block size is another.
void forget_changed(ahead_marks_t *a, list_head_t *list, uint32_t blocksize)
{
    uint64_t touched;
    if (search_space_touched_take(&touched) && touched > a->touched)
        a->touched = touched;
    if (a->list != list || a->blocksize != blocksize)
        marks_clear(a, list, blocksize);
    while (a->valid < a->marks.size() && a->marks[a->valid].start <= a->touched)
        a->valid++;
}

} // namespace

bool search_space_block_ahead(list_head_t *list, const alloc_data_t **range, uint64_t *offset, uint64_t n,
                              uint32_t blocksize)
{
    const alloc_data_t *r = *range;
    uint64_t at = *offset;
    if (&r->link == list)
        return false;
    // A block in the next few ranges costs no more than a look at the marks.
    walk_result_t w = walk(list, &r, &at, &n, blocksize, nullptr, mark_every);
    if (w == WALK_LIMIT) {
        ahead_marks_t *a = &g_ahead;
        forget_changed(a, list, blocksize);
        auto first = [&] {
            return std::upper_bound(a->marks.begin() + static_cast<long>(a->valid), a->marks.end(), r->start,
                                    [](uint64_t start, const mark_t &m) { return start < m.start; });
        };
        auto mark = first();
        // No mark ahead: counted again once the ranges stepped over since the last count
        // cost as much as it did (a space that keeps changing ahead of the position, as
        // in the fragment search, costs at most twice the plain steps).
        if (mark == a->marks.end() && a->stepped >= a->counted) {
            count_marks(a, list, r, blocksize);
            mark = first();
        }
        w = walk(list, &r, &at, &n, blocksize, mark != a->marks.end() ? mark->range : nullptr, UINT64_MAX);
        if (w == WALK_AT_RANGE) {
            // n blocks on from the mark's range: the block whose count to the end is
            // left - n, from the last mark that lies before it.
            if (n >= mark->left)
                return false;
            const uint64_t left = mark->left - n;
            auto from = std::partition_point(mark, a->marks.end(), [&](const mark_t &m) { return m.left >= left; }) - 1;
            r = from->range;
            at = from->start;
            n = from->left - left;
            w = walk(list, &r, &at, &n, blocksize, nullptr, UINT64_MAX);
        }
    }
    if (w != WALK_FOUND)
        return false;
    *range = r;
    *offset = at;
    return true;
}
