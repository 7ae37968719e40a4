#include "file_recovery/formats/cow_compressed.h"

#include "file_recovery/formats/format_read.h"
#include "file_recovery/formats/image_tables.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <vector>

namespace {

const uint64_t cow_compressed_flag = 1ull << 62;
// 512 MiB of tables: past it an image's tables are not followed.
const size_t cow_tables_most = 65536;

struct cow_table_t {
    uint64_t start;
    uint64_t next; // the next entry to read
};

struct cow_chunks_t {
    uint64_t number = 0;
    uint64_t l1 = 0, l1_end = 0, l1_next = 0;
    uint32_t width = 8;
    uint8_t cluster_bits = 16;
    std::vector<cow_table_t> tables; // in file order
    size_t first = 0;                // tables before it are read
    uint64_t end = 0;                // of the last compressed cluster so far
    bool lost = false;
    const block_window_t *window = nullptr; // the one being read
};

std::atomic<uint64_t> cow_walk_numbers{0};

cow_chunks_t *thread_walk()
{
    static thread_local std::unique_ptr<cow_chunks_t> walk;
    if (walk == nullptr)
        walk.reset(new (std::nothrow) cow_chunks_t);
    return walk.get();
}

// A first-level entry names a second-level table, which must still lie ahead.
void first_level_entry(const uint8_t *entry, uint64_t, void *context)
{
    cow_chunks_t *walk = static_cast<cow_chunks_t *>(context);
    const uint64_t table = load_be64(entry) & COW_OFFSET_MASK;
    if (table == 0 || walk->lost)
        return;
    if (walk->window->before(table) || walk->tables.size() >= cow_tables_most) {
        walk->lost = true;
        return;
    }
    const auto at = std::lower_bound(walk->tables.begin() + static_cast<long>(walk->first), walk->tables.end(), table,
                                     [](const cow_table_t &t, uint64_t v) { return t.start < v; });
    if (at != walk->tables.end() && at->start == table)
        return;
    walk->tables.insert(at, cow_table_t{table, table});
}

// A compressed descriptor: the host offset in its low 62 - (cluster bits - 8) bits,
// then the count of 512-byte sectors after the first that its data reaches into.
void second_level_entry(const uint8_t *entry, uint64_t, void *context)
{
    cow_chunks_t *walk = static_cast<cow_chunks_t *>(context);
    const uint64_t e = load_be64(entry);
    if ((e & cow_compressed_flag) == 0)
        return;
    const uint32_t offset_bits = 62u - (walk->cluster_bits - 8u);
    const uint64_t offset = e & ((uint64_t{1} << offset_bits) - 1);
    const uint64_t sectors = ((e >> offset_bits) & ((uint64_t{1} << (walk->cluster_bits - 8u)) - 1)) + 1;
    const uint64_t end = (offset & ~uint64_t{511}) + sectors * 512; // offsets below 2^61: no wrap
    if (end > walk->end)
        walk->end = end;
}

} // namespace

uint64_t cow_compressed_start(uint64_t l1, uint64_t l1_entries, uint32_t entry_width, uint8_t cluster_bits)
{
    cow_chunks_t *walk = thread_walk();
    if (walk == nullptr || cluster_bits < 9 || cluster_bits > 21 || l1_entries > cow_tables_most ||
        l1 > UINT64_MAX - 8 * l1_entries)
        return 0;
    walk->number = ++cow_walk_numbers;
    walk->l1 = l1;
    walk->l1_end = l1 + 8 * l1_entries;
    walk->l1_next = l1;
    walk->width = entry_width;
    walk->cluster_bits = cluster_bits;
    walk->tables.clear();
    walk->first = 0;
    walk->end = 0;
    walk->lost = false;
    return walk->number;
}

cow_compressed_t cow_compressed_walk(uint64_t number, const block_window_t &w, uint64_t *end)
{
    cow_chunks_t *walk = thread_walk();
    if (walk == nullptr || number == 0 || walk->number != number || walk->lost)
        return COW_COMPRESSED_LOST;
    walk->window = &w;
    const table_walk_t first = table_walk(w, walk->l1, walk->l1_end, 8, &walk->l1_next, first_level_entry, walk);
    if (first == TABLE_LOST || walk->lost)
        return COW_COMPRESSED_LOST;
    // Tables don't overlap: once one runs past the window, so do those after it.
    const uint64_t cluster = uint64_t{1} << walk->cluster_bits;
    while (walk->first < walk->tables.size()) {
        cow_table_t &t = walk->tables[walk->first];
        if (t.start > UINT64_MAX - cluster)
            return COW_COMPRESSED_LOST;
        const table_walk_t r = table_walk(w, t.start, t.start + cluster, walk->width, &t.next, second_level_entry, walk);
        if (r == TABLE_LOST)
            return COW_COMPRESSED_LOST;
        if (r == TABLE_MORE)
            return COW_COMPRESSED_MORE;
        walk->first++;
    }
    if (first == TABLE_MORE)
        return COW_COMPRESSED_MORE;
    *end = walk->end;
    return COW_COMPRESSED_DONE;
}
