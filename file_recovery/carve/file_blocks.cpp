/*
 * Keeps the block list that hangs on a carved file's location.link: freeing it, logging it in
 * sectors, giving blocks back to the search space and trimming what lies past the file's size.
 * Release and trim hold search_space_mutex and use the unlocked search-space calls under it.
 */
#include "file_recovery/carve/search_space.h"

#include "file_recovery/carve/search_space_cursor.h"
#include "file_recovery/disk/alloc.h"
#include "file_recovery/disk/log.h"

#include <cstdlib>

// file_blocks_free sets this to the end of the last block it frees; an empty list leaves it
// unchanged.
uint64_t file_blocks_last_end = 0;

static inline file_block_t *block_of(list_head_t *pos)
{
    return list_entry(pos, file_block_t, link);
}

static void block_free(file_block_t *b)
{
    list_unlink(&b->link);
    free(b);
}

void file_blocks_free(carved_file_t *file)
{
    list_head_t *head = &file->location.link;
    while (!list_is_empty(head)) {
        file_block_t *b = block_of(head->next);
        file_blocks_last_end = b->end;
        block_free(b);
    }
}

void file_blocks_log(const carved_file_t *file, uint32_t sector_size)
{
    // A file with an empty name logs nothing.
    if (file->name[0] == '\0')
        return;
    log_message(LOG_LEVEL_INFO, "%s\t", file->name);
    const list_head_t *head = &file->location.link;
    for (const list_head_t *pos = head->next; pos != head; pos = pos->next) {
        const file_block_t *b = list_entry(const_cast<list_head_t *>(pos), file_block_t, link);
        // Blocks without data are shown in parentheses.
        log_message(LOG_LEVEL_INFO, b->data ? " %llu-%llu" : " (%llu-%llu)",
                    static_cast<unsigned long long>(b->start / sector_size),
                    static_cast<unsigned long long>(b->end / sector_size));
    }
    log_message(LOG_LEVEL_INFO, "\n");
}

// Every block after the first goes back as free space. The first goes back only when start < end,
// as a region tagged with the file's stat. The cursor is then left on that region.
void file_blocks_release(carved_file_t *file, list_head_t *list)
{
    std::lock_guard<std::mutex> lock(search_space_mutex);
    list_head_t *head = &file->location.link;
    bool first = true;
    while (!list_is_empty(head)) {
        file_block_t *b = block_of(head->next);
        if (!first) {
            search_space_insert_unlocked(list, b->start, b->end);
        } else if (b->start < b->end) {
            // The file's first block keeps its format, so the summary counts it.
            list_head_t *after = search_space_first_after(list, b->end, search_space_cursor_get(list));
            alloc_data_t *next = after != list ? list_entry(after, alloc_data_t, link) : nullptr;
            // Merges into an untagged region that starts right after the block: a block 100-199
            // and a region 200-500 become one region 100-500 with the file's stat.
            if (next != nullptr && next->start == b->end + 1 && next->stat == nullptr) {
                search_space_touch(next->end);
                next->start = b->start;
                next->stat = file->stat;
            } else {
                auto *r = static_cast<alloc_data_t *>(zalloc_or_die(sizeof(alloc_data_t)));
                r->start = b->start;
                r->end = b->end;
                r->stat = file->stat;
                r->data = 1;
                search_space_touch(r->end);
                list_insert_between(&r->link, after->prev, after);
                after = &r->link;
            }
            search_space_cursor_set(list, after);
        }
        first = false;
        block_free(b);
    }
}

int file_blocks_trim_to_size(carved_file_t *file, list_head_t *list, uint32_t blocksize)
{
    std::lock_guard<std::mutex> lock(search_space_mutex);
    int result = 0;
    uint64_t total = 0;
    list_head_t *head = &file->location.link;
    // next is read before the block is freed.
    for (list_head_t *pos = head->next, *next = pos->next; pos != head; pos = next, next = pos->next) {
        file_block_t *b = block_of(pos);
        // Once the size is reached, every later block goes back, and the result becomes 1.
        if (total >= file->size) {
            search_space_insert_unlocked(list, b->start, b->end);
            block_free(b);
            result = 1;
        } else if (b->data) {
            uint64_t len = b->end - b->start + 1;
            if (total + len > file->size) {
                uint64_t want = file->size - total;
                // A block is cut to whole blocksize units. For size 1000, a block 0-4095 and
                // blocksize 512, want is 1000 and keep is 1024, so 1024-4095 goes back and the
                // block ends at 1023.
                uint64_t keep = (want + blocksize - 1) / blocksize * blocksize;
                if (keep < len) {
                    search_space_insert_unlocked(list, b->start + keep, b->end);
                    b->end = b->start + keep - 1;
                }
                total = file->size;
            } else {
                total += len;
            }
        }
    }
    return result;
}
