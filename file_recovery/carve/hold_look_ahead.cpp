#include "file_recovery/carve/hold_look_ahead.h"

#include "file_recovery/carve/signature_index.h"

#include <cstring>
#include <vector>

bool search_space_block_ahead(list_head_t *list, const alloc_data_t *range, uint64_t offset, uint64_t n,
                              uint32_t blocksize, uint64_t *at)
{
    if (&range->link == list)
        return false;
    for (;;) {
        // Blocks start in the range from offset on up to its last byte.
        const uint64_t here = offset <= range->end ? (range->end - offset) / blocksize + 1 : 0;
        if (n < here) {
            *at = offset + n * blocksize;
            return true;
        }
        n -= here;
        list_head_t *next = range->link.next;
        if (next == list)
            return false;
        range = list_entry(next, alloc_data_t, link);
        offset = range->start;
    }
}

// True when the window holds the n bytes at disk offset at (its current block is the
// one at offset).
static bool window_holds(const carve_window_t *window, uint64_t offset, uint64_t at, uint64_t n)
{
    const uint64_t held = static_cast<uint64_t>(window->data_end - window->current);
    return at >= offset && at - offset <= held && held - (at - offset) >= n;
}

// The block at disk offset at into to: from the window when it holds it, else read.
static void block_into(uint8_t *to, disk_dev_t *disk, const carve_window_t *window, uint64_t offset, uint64_t at,
                       uint32_t blocksize)
{
    if (window_holds(window, offset, at, blocksize))
        memcpy(to, window->current + (at - offset), blocksize);
    else
        disk_read_or_zeros(disk, to, blocksize, at);
}

// The blocks k - 1 and k past the one at offset (k >= 1) side by side at *pair (in the
// window when it holds both, else read into room), and probe a copy of the file with its
// size at block k, as the block check will see them there; false when the search space
// ends before block k - 1 (nothing follows to check).
static bool blocks_ahead(const carved_file_t *file, disk_dev_t *disk, list_head_t *list, const alloc_data_t *current,
                         uint64_t offset, const carve_window_t *window, uint64_t k, uint8_t *room,
                         const uint8_t **pair, carved_file_t *probe)
{
    const uint32_t bs = window->blocksize;
    uint64_t at[2];
    if (!search_space_block_ahead(list, current, offset, k - 1, bs, &at[0]))
        return false;
    carved_file_copy(probe, file);
    probe->size = file->size + k * bs;
    const bool second = search_space_block_ahead(list, current, offset, k, bs, &at[1]);
    if (second && at[1] == at[0] + bs && window_holds(window, offset, at[0], 2ull * bs)) {
        *pair = window->current + (at[0] - offset);
        return true;
    }
    *pair = room;
    if (!second) {
        // The space's last block: past it the block check would see zeros too.
        block_into(room, disk, window, offset, at[0], bs);
        memset(room + bs, 0, bs);
    } else if (at[1] == at[0] + bs && !window_holds(window, offset, at[0], bs) &&
               !window_holds(window, offset, at[1], bs)) {
        disk_read_or_zeros(disk, room, 2 * bs, at[0]);
    } else {
        block_into(room, disk, window, offset, at[0], bs);
        block_into(room + bs, disk, window, offset, at[1], bs);
    }
    return true;
}

void hold_look_ahead(carved_file_t *file, disk_dev_t *disk, list_head_t *list, const alloc_data_t *current,
                     uint64_t offset, const carve_window_t *window)
{
    if (file->stat == nullptr || file->inside_end <= file->size || file->hold_seen == file->inside_end ||
        header_guard_holds(file))
        return;
    const uint32_t bs = window->blocksize;
    const uint64_t next = file->inside_end;
    file->hold_seen = next;
    file->hold_taken = 0;
    if (file->record_check == nullptr || bs == 0 || next > UINT64_MAX - 2ull * bs)
        return;
    static thread_local std::vector<uint8_t> room;
    room.resize(2ull * bs);
    static thread_local carved_file_t probe;
    const uint8_t *pair = nullptr;
    // As the block check will see the record: on the first byte of the block at the file's
    // size, or in the block before it with what follows (for a record that starts a block,
    // the second view shows more of what comes after its start).
    const uint64_t n = (next - file->size) / bs;
    if ((next - file->size) % bs == 0 &&
        blocks_ahead(file, disk, list, current, offset, window, n, room.data(), &pair, &probe) &&
        file->record_check(pair, pair + bs, bs, &probe)) {
        file->hold_taken = 1;
        return;
    }
    if (!blocks_ahead(file, disk, list, current, offset, window, n + 1, room.data(), &pair, &probe))
        return;
    if (file->record_check(pair, pair + bs, bs, &probe)) {
        file->hold_taken = 1;
        return;
    }
    // The walk ends its file right there (its last record was the one before): nothing
    // after it is held, and the file still ends where its walk puts the end, whatever
    // is found inside that last record.
    // (A walk that holds keeps what it follows in the record, so a copy may run its check.)
    if (file->block_check != nullptr && file->expected_size <= next &&
        file->block_check(pair, 2 * bs, &probe) == DC_STOP && probe.expected_size == next) {
        file->expected_size = next;
        if (file->final_check == nullptr)
            file->final_check = probe.final_check;
    }
}
