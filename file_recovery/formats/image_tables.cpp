/*
 * Hands a table's entries to visit as each window passes, resuming from *next, which the caller
 * keeps between windows.
 */
#include "file_recovery/formats/image_tables.h"

table_walk_t table_walk(const block_window_t &w, uint64_t start, uint64_t end, uint32_t width, uint64_t *next,
                        table_entry_t visit, void *context)
{
    if (width == 0 || *next < start)
        return TABLE_LOST;
    // A trailing remainder shorter than width is never visited.
    while (*next < end && end - *next >= width) {
        if (w.before(*next))
            return TABLE_LOST;
        if (!w.holds(*next, width))
            return TABLE_MORE;
        visit(w.at(*next), (*next - start) / width, context);
        *next += width;
    }
    return TABLE_DONE;
}
