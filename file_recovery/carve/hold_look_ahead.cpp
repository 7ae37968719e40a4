#include "file_recovery/carve/hold_look_ahead.h"

#include "file_recovery/carve/signature_index.h"

#include <cstring>
#include <vector>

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

// The disk offsets of the blocks first to first + 2 past the one at offset in current,
// found in one walk through the space; have[i] false when the space ends before block i.
static void blocks_at(list_head_t *list, const alloc_data_t *current, uint64_t offset, uint64_t first,
                      uint32_t blocksize, uint64_t at[3], bool have[3])
{
    bool found = search_space_block_ahead(list, &current, &offset, first, blocksize);
    for (int i = 0; i < 3; i++) {
        if (i > 0)
            found = found && search_space_block_ahead(list, &current, &offset, 1, blocksize);
        have[i] = found;
        at[i] = offset;
    }
}

// The blocks k - 1 and k past the one at offset (k >= 1; at their disk offsets, block k
// there when second) side by side at *pair (in the window when it holds both, else read
// into room), and probe a copy of the file with its size at block k, as the block check
// will see them there.
static void blocks_ahead(const carved_file_t *file, disk_dev_t *disk, uint64_t offset, const carve_window_t *window,
                         uint64_t k, const uint64_t *at, bool second, uint8_t *room, const uint8_t **pair,
                         carved_file_t *probe)
{
    const uint32_t bs = window->blocksize;
    carved_file_copy(probe, file);
    probe->size = file->size + k * bs;
    if (second && at[1] == at[0] + bs && window_holds(window, offset, at[0], 2ull * bs)) {
        *pair = window->current + (at[0] - offset);
        return;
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
    const bool starts_block = (next - file->size) % bs == 0;
    uint64_t at[3];
    bool have[3];
    blocks_at(list, current, offset, starts_block ? n - 1 : n, bs, at, have);
    if (starts_block && have[0]) {
        blocks_ahead(file, disk, offset, window, n, at, have[1], room.data(), &pair, &probe);
        if (file->record_check(pair, pair + bs, bs, &probe)) {
            file->hold_taken = 1;
            return;
        }
    }
    // Nothing to check when the space ends before the block the record starts in.
    const int base = starts_block ? 1 : 0;
    if (!have[base])
        return;
    blocks_ahead(file, disk, offset, window, n + 1, at + base, have[base + 1], room.data(), &pair, &probe);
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
