/*
 * Keeps the search space as a circular list of ascending, disjoint byte ranges, and tracks a scan
 * position in it as a (range, offset) pair whose range is the list head once the space is used up.
 * Carving takes blocks out with file_block_remove_from_sp or file_block_add, and gives rejected
 * ones back with search_space_insert, which merges with a touching neighbour. search_space_mark
 * records where a rejected file began. Two pieces of shared state go with the list: a cursor that
 * places give-backs near the last change, and a touched high-water byte that
 * search_space_block_ahead takes to drop its counts for ranges a change reached. The functions
 * that change ranges lock search_space_mutex themselves, except search_space_insert_unlocked and
 * search_space_range_free, whose callers hold it.
 */
#include "file_recovery/carve/search_space.h"

#include "file_recovery/carve/scan_params.h"
#include "file_recovery/carve/search_space_cursor.h"
#include "file_recovery/disk/alloc.h"
#include "file_recovery/disk/log.h"

#include <cstdlib>

// An empty list is a head whose next and prev point to itself.
list_head_t list_search_space = {&list_search_space, &list_search_space};
std::mutex search_space_mutex;

// Where the scan last took a block (or gave one back). Given-back blocks lie right
// behind it, so giving back searches from here instead of from the head, which
// would make a pass with many rejected files quadratic in the number of ranges.
static list_head_t *g_cursor_list = nullptr;
// Only meaningful for g_cursor_list; it is moved off a range before that range is freed, so it
// never points to freed memory.
static list_head_t *g_cursor = nullptr;

void search_space_cursor_set(list_head_t *list, list_head_t *pos)
{
    g_cursor_list = list;
    g_cursor = pos;
}

// Falls back to the first range (or the head of an empty list) when the cursor was last set for
// another list or cleared.
list_head_t *search_space_cursor_get(list_head_t *list)
{
    return (g_cursor_list == list && g_cursor != nullptr) ? g_cursor : list->next;
}

static inline alloc_data_t *range_of(list_head_t *pos)
{
    return list_entry(pos, alloc_data_t, link);
}

// The highest byte the changes reached since search_space_touched_take last read it.
static bool g_touched = false;
static uint64_t g_touched_last = 0;

// Keeps the maximum byte reached; the first touch after a take replaces the reset 0 even when it
// is lower.
void search_space_touch(uint64_t last)
{
    if (!g_touched || last > g_touched_last)
        g_touched_last = last;
    g_touched = true;
}

// Reading resets both values, so each change is reported to one taker only.
bool search_space_touched_take(uint64_t *last)
{
    const bool touched = g_touched;
    *last = g_touched_last;
    g_touched = false;
    g_touched_last = 0;
    return touched;
}

// The block is zero-filled before the fields are set, and creating the range counts as a change up
// to its end.
static alloc_data_t *range_new(uint64_t start, uint64_t end, format_stat_t *stat, uint32_t data)
{
    auto *r = static_cast<alloc_data_t *>(zalloc_or_die(sizeof(alloc_data_t)));
    r->start = start;
    r->end = end;
    r->stat = stat;
    r->data = data;
    search_space_touch(end);
    return r;
}

// If the cursor was on this range, it moves to the next link (possibly the list head) before the
// unlink.
void search_space_range_free(alloc_data_t *r)
{
    search_space_touch(r->end);
    if (g_cursor == &r->link)
        g_cursor = r->link.next;
    list_unlink(&r->link);
    free(r);
}

// Walks backward when the hint is the head or already lies past end, otherwise forward, so the
// walk costs only the distance from the hint. Example: ranges starting at 0, 4096 and 8192, with
// end 5000 and the hint on 8192: the previous range starts at 4096, which is not past 5000, so the
// result is 8192.
list_head_t *search_space_first_after(list_head_t *list, uint64_t end, list_head_t *hint)
{
    list_head_t *p = hint;
    if (p == list || range_of(p)->start > end) {
        while (p->prev != list && range_of(p->prev)->start > end)
            p = p->prev;
    } else {
        while (p != list && range_of(p)->start <= end)
            p = p->next;
    }
    return p;
}

void search_space_insert_unlocked(list_head_t *list, uint64_t start, uint64_t end)
{
    // start >= end adds nothing.
    if (start >= end)
        return;
    // The result is that of a walk from the head taking the first range that ends
    // right before start, starts right after end (unmarked), or lies after end.
    list_head_t *after = search_space_first_after(list, end, search_space_cursor_get(list));
    list_head_t *p = after->prev;
    // p ends up on the last range that ends before start, because the given-back span overlaps no
    // range.
    while (p != list && range_of(p)->end >= start)
        p = p->prev;
    // Example: p = [0,511] and the span [512,1023] give p = [0,1023], with no new node.
    if (p != list && range_of(p)->end + 1 == start) {
        search_space_touch(end);
        range_of(p)->end = end;
        search_space_cursor_set(list, p);
        return;
    }
    // A marked range keeps its start, because its stat belongs to that byte, so only an unmarked
    // successor may grow downward.
    if (after != list && range_of(after)->start == end + 1 && range_of(after)->stat == nullptr) {
        search_space_touch(range_of(after)->end);
        range_of(after)->start = start;
        search_space_cursor_set(list, after);
        return;
    }
    alloc_data_t *r = range_new(start, end, nullptr, 1);
    list_insert_between(&r->link, after->prev, after);
    search_space_cursor_set(list, &r->link);
}

void search_space_init(list_head_t *list, const disk_dev_t *disk, const part_rec_t *partition)
{
    uint64_t start = partition->part_offset;
    // Clipped to both disk sizes. Example: a 10 MiB partition at 1 MiB on an 8 MiB disk yields [1
    // MiB, 8 MiB - 1].
    uint64_t end = partition->part_offset + partition->part_size - 1;
    if (disk->disk_size - 1 < end)
        end = disk->disk_size - 1;
    if (disk->real_size - 1 < end)
        end = disk->real_size - 1;
    // An empty partition, or one that starts past the end of the disk, has nothing
    // to search; a range with end < start would break every walk.
    if (partition->part_size == 0 || end < start)
        return;
    std::lock_guard<std::mutex> lock(search_space_mutex);
    list_append(&range_new(start, end, nullptr, 1)->link, list);
}

void search_space_remove(list_head_t *list, uint64_t start, uint64_t end)
{
    if (start > end)
        return;
    std::lock_guard<std::mutex> lock(search_space_mutex);
    // Walks from the tail. Ranges past end are skipped, and the first range that ends before start
    // stops the walk, since every earlier range ends earlier still.
    list_head_t *pos = list->prev;
    while (pos != list) {
        alloc_data_t *r = range_of(pos);
        // prev is saved first, because r may be freed below.
        list_head_t *prev = pos->prev;
        if (r->start > end) {
            pos = prev;
            continue;
        }
        if (r->end < start)
            break;
        search_space_touch(r->end);
        if (r->start >= start && r->end <= end) {
            search_space_range_free(r);
        } else if (r->start < start && r->end > end) {
            // The range covers both sides of the span, so it splits in two; no other range can
            // overlap, hence the break.
            alloc_data_t *tail = range_new(end + 1, r->end, nullptr, 1);
            list_insert_between(&tail->link, &r->link, r->link.next);
            r->end = start - 1;
            break;
        } else if (r->start >= start) {
            // The front was cut off, so the rejected-file mark no longer describes the start.
            r->start = end + 1;
            r->stat = nullptr;
        } else {
            r->end = start - 1;
        }
        pos = prev;
    }
}

void search_space_insert(list_head_t *list, uint64_t start, uint64_t end)
{
    std::lock_guard<std::mutex> lock(search_space_mutex);
    search_space_insert_unlocked(list, start, end);
}

void file_block_remove_from_sp(list_head_t *list, alloc_data_t **current, uint64_t *offset,
                               uint32_t blocksize)
{
    const uint64_t off = *offset;
    const uint64_t last = off + blocksize - 1;
    alloc_data_t *r = *current;
    // The position's range is used when it holds the whole block; otherwise the list is searched
    // from the head without the lock. When no range holds the block, the failure is logged and
    // nothing changes.
    if (&r->link == list || r->start > off || last > r->end) {
        r = nullptr;
        list_for_each(pos, list) {
            if (range_of(pos)->start <= off && last <= range_of(pos)->end) {
                r = range_of(pos);
                break;
            }
        }
        if (r == nullptr) {
            log_message(LOG_LEVEL_FATAL,
                        "file_block_remove_from_sp(list_search_space, alloc_data_t **new_current_search_space, "
                        "uint64_t *offset, const unsigned int blocksize) failed\n");
            return;
        }
    }
    std::lock_guard<std::mutex> lock(search_space_mutex);
    search_space_touch(r->end);
    // Example: range [0,4095], blocksize 512, off 0 gives [512,4095] and the position moves to
    // 512; off 1024 splits it into [0,1023] and [1536,4095], and the position moves to 1536.
    if (off == r->start) {
        r->start += blocksize;
        r->stat = nullptr;
        *current = r;
        *offset = off + blocksize;
        // The range became empty: the position moves to the next range, or to the head, where
        // *offset stays past the taken block.
        if (r->start > r->end) {
            list_head_t *next = r->link.next;
            *current = range_of(next);
            if (next != list)
                *offset = range_of(next)->start;
            search_space_range_free(r);
        }
    } else if (last == r->end) {
        r->end -= blocksize;
        list_head_t *next = r->link.next;
        *current = range_of(next);
        if (next != list)
            *offset = range_of(next)->start;
    } else {
        alloc_data_t *tail = range_new(last + 1, r->end, nullptr, r->data);
        list_insert_between(&tail->link, &r->link, r->link.next);
        r->end = off - 1;
        *current = tail;
        *offset = tail->start;
    }
    // The next give-back is likely near the block just taken.
    search_space_cursor_set(list, &(*current)->link);
}

void file_block_add(carved_file_t *file, list_head_t *list, alloc_data_t **current, uint64_t *offset,
                    uint32_t size, uint32_t data)
{
    list_head_t *head = &file->location.link;
    file_block_t *last = head->prev != head ? list_entry(head->prev, file_block_t, link) : nullptr;
    // Extends the file's last block when the new one follows it directly with the same data flag.
    // Example: [0,511] plus 512 bytes at 512 gives [0,1023].
    if (last != nullptr && last->end + 1 == *offset && last->data == data) {
        last->end += size;
    } else {
        auto *b = static_cast<file_block_t *>(zalloc_or_die(sizeof(file_block_t)));
        b->start = *offset;
        b->end = *offset + size - 1;
        b->data = data;
        list_append(&b->link, head);
    }
    file_block_remove_from_sp(list, current, offset, size);
}

void search_space_next_block(list_head_t *list, alloc_data_t **current, uint64_t *offset, uint32_t blocksize)
{
    *offset += blocksize;
    // Leaves the list unchanged, so it needs no lock. At the last range, the position becomes the
    // head and *offset stays past the range.
    if (*offset > (*current)->end) {
        list_head_t *next = (*current)->link.next;
        *current = range_of(next);
        if (next != list)
            *offset = range_of(next)->start;
    }
}

alloc_data_t *search_space_mark(alloc_data_t *range, uint64_t offset, format_stat_t *stat)
{
    std::lock_guard<std::mutex> lock(search_space_mutex);
    // A mark at or before the start marks the whole range, with no split.
    if (offset <= range->start) {
        range->stat = stat;
        range->data = 1;
        return range;
    }
    alloc_data_t *tail = range_new(offset, range->end, stat, 1);
    list_insert_between(&tail->link, &range->link, range->link.next);
    range->end = offset - 1;
    return tail;
}

alloc_data_t *search_space_locate(list_head_t *list, uint64_t offset)
{
    list_for_each(pos, list) {
        if (range_of(pos)->start <= offset && offset <= range_of(pos)->end)
            return range_of(pos);
    }
    // When no range holds offset, falls back to the first range (the head when the list is empty),
    // while callers still use the offset they asked for.
    return range_of(list->next);
}

uint64_t search_space_resume_point(const scan_params_t *params, alloc_data_t **current, list_head_t *list)
{
    // The order is: an offset a stopped pass published, then the next sector number in the command
    // string, then the position's own start.
    uint64_t offset = params->offset.load();
    if (offset != SCAN_OFFSET_UNSET) {
        *current = search_space_locate(list, offset);
        return offset;
    }
    char *cursor = params->command_cursor;
    if (cursor != nullptr && *cursor != '\0') {
        // Example: ",2048" with 512-byte sectors skips the comma, reads 2048, leaves the cursor
        // after the digits and returns 1048576.
        while (*cursor == ',')
            cursor++;
        uint64_t sector = 0;
        while (*cursor >= '0' && *cursor <= '9') {
            sector = sector * 10 + static_cast<uint64_t>(*cursor - '0');
            cursor++;
        }
        const_cast<scan_params_t *>(params)->command_cursor = cursor;
        offset = sector * params->disk->sector_size;
        *current = search_space_locate(list, offset);
        return offset;
    }
    return &(*current)->link == list ? 0 : (*current)->start;
}

void search_space_align(uint32_t blocksize, list_head_t *list, uint64_t offset)
{
    const uint64_t bs = blocksize;
    const uint64_t o = offset % bs;
    log_message(LOG_LEVEL_INFO, "blocksize=%u, offset=%u\n", blocksize, static_cast<uint32_t>(o));
    if (list_is_empty(list))
        return;
    std::lock_guard<std::mutex> lock(search_space_mutex);
    // Any range may move, so every count ahead is invalidated.
    search_space_touch(UINT64_MAX);
    // Distance from x up to the next block boundary (0 when x is on one).
    auto up = [&](uint64_t x) { return (o + bs - x % bs) % bs; };
    alloc_data_t *tail = range_of(list->prev);
    // The tail is first extended up to the next boundary, so its last block is whole.
    tail->end += up(tail->end + 1);
    for (list_head_t *pos = list->prev; pos != list;) {
        alloc_data_t *r = range_of(pos);
        list_head_t *prev = pos->prev;
        // Ranges are walked from the tail. A start that is off alignment either merges into a
        // touching predecessor or is rounded up. Example: bs 512, o 0, the sole range [100,2000]
        // becomes [512,2047].
        if (r->start % bs != o) {
            if (prev != list && range_of(prev)->end + 1 == r->start) {
                range_of(prev)->end = r->end;
                search_space_range_free(r);
            } else {
                r->start += up(r->start);
                r->stat = nullptr;
                if (r->start >= r->end)
                    search_space_range_free(r);
            }
        }
        pos = prev;
    }
    for (list_head_t *pos = list->prev; pos != list;) {
        alloc_data_t *r = range_of(pos);
        list_head_t *prev = pos->prev;
        // Back from end + 1 to the block boundary at or below it.
        uint64_t down = (r->end + 1 + bs - o) % bs;
        // The range is freed when shortening would leave it with nothing before end.
        if (r->end + 1 <= down || r->start >= r->end - down)
            search_space_range_free(r);
        else
            r->end -= down;
        pos = prev;
    }
}

void search_space_trim(list_head_t *list, alloc_data_t *current)
{
    std::lock_guard<std::mutex> lock(search_space_mutex);
    list_head_t *keep = &current->link;
    // Steps back over at most 10000 ranges, then frees every range before that point.
    for (int i = 0; i < 10000 && keep->prev != list; i++)
        keep = keep->prev;
    while (keep->prev != list)
        search_space_range_free(range_of(keep->prev));
}

void search_space_step_back(list_head_t *list, alloc_data_t **current, uint64_t *offset, uint64_t limit)
{
    const uint64_t max_bytes = 200ull * 1024 * 1024;
    list_head_t *pos = &(*current)->link;
    uint64_t total = 0;
    for (int i = 0; i < 3; i++) {
        list_head_t *prev = pos->prev;
        // Moves back at most three ranges, none starting below limit, and stops once the ranges
        // stepped onto hold 200 MiB.
        if (prev == list || range_of(prev)->start < limit)
            break;
        pos = prev;
        total += range_of(pos)->end - range_of(pos)->start + 1;
        if (total >= max_bytes)
            break;
    }
    if (pos != &(*current)->link) {
        *current = range_of(pos);
        *offset = range_of(pos)->start;
    }
}

void search_space_back_to(list_head_t *list, alloc_data_t **current, uint64_t *offset, uint64_t block)
{
    list_head_t *pos = &(*current)->link;
    // A head position is always moved, whatever its offset.
    if (pos != list && *offset <= block)
        return;
    while (pos->prev != list && range_of(pos->prev)->end >= block)
        pos = pos->prev;
    // The position moves only when the range reached holds the block.
    if (pos != list && range_of(pos)->start <= block && block <= range_of(pos)->end) {
        *current = range_of(pos);
        *offset = block;
    }
}

void search_space_summary(list_head_t *list, const alloc_data_t *current, uint32_t sector_size,
                          int32_t keep_corrupted_file, int32_t verbose)
{
    uint64_t sectors = 0;
    uint32_t invalid = 0;
    list_for_each(pos, list) {
        alloc_data_t *r = range_of(pos);
        // Each marked range also adds to its format's rejected count, so two summaries count it
        // twice unless format_stats_recount runs between them.
        if (r->stat != nullptr) {
            r->stat->rejected++;
            invalid++;
        }
        sectors += (r->end - r->start + sector_size - 1) / sector_size;
        if (verbose > 0) {
            if (r == current)
                log_message(LOG_LEVEL_INFO, "* ");
            // "(null)" is shown for unmarked ranges, and an empty name for a format without an
            // extension.
            const char *ext = "(null)";
            if (r->stat != nullptr && r->stat->descriptor != nullptr)
                ext = r->stat->descriptor->extension != nullptr ? r->stat->descriptor->extension : "";
            log_message(LOG_LEVEL_INFO, "%llu-%llu: %s\n", static_cast<unsigned long long>(r->start / sector_size),
                        static_cast<unsigned long long>(r->end / sector_size), ext);
        }
    }
    log_message(LOG_LEVEL_INFO, "%llu sectors contains unknown data, %u invalid files found %s.\n",
                static_cast<unsigned long long>(sectors), invalid,
                keep_corrupted_file > 0 ? "but saved" : "and rejected");
}

void format_stats_recount(format_stat_t *stats, list_head_t *list)
{
    // The stats array ends at the entry whose descriptor is null.
    for (format_stat_t *s = stats; s->descriptor != nullptr; s++)
        s->rejected = 0;
    list_for_each(pos, list) {
        if (range_of(pos)->stat != nullptr)
            range_of(pos)->stat->rejected++;
    }
}

void search_space_free(list_head_t *list)
{
    std::lock_guard<std::mutex> lock(search_space_mutex);
    while (!list_is_empty(list))
        search_space_range_free(range_of(list->next));
    // Freeing walked the cursor onto the head; clearing it makes the next get start at list->next.
    if (g_cursor_list == list)
        g_cursor = nullptr;
}
