#pragma once
// The window a block check is given, seen by file offsets: the previous block and the
// new one, 2 x B bytes, where S (the file's size before the new block) puts file
// offset x at index x + B - S. Walks keep their cursor (a file offset) in the record's
// expected size, read a structure only when it lies wholly in the window, and move
// the cursor only by adds that can't wrap.
#include <cstdint>

#include "file_recovery/carve/carved_file.h"
#include "file_recovery/carve/format_helpers.h"

struct block_window_t {
    const uint8_t *data;
    uint64_t size;      // 2 x B
    uint64_t half;      // B
    uint64_t file_size; // S

    // File offset one past the window's last byte (S + B).
    uint64_t end() const { return file_size + half; }
    // True when the n bytes at file offset x all lie in the window.
    bool holds(uint64_t x, uint64_t n) const
    {
        if (x > UINT64_MAX - half || x + half < file_size)
            return false;
        const uint64_t i = x + half - file_size;
        return i <= size && n <= size - i;
    }
    // The bytes at file offset x; only after holds() said they are there.
    const uint8_t *at(uint64_t x) const { return data + (x + half - file_size); }
    // True when file offset x lies before the window's first byte (S - B): passed by.
    bool before(uint64_t x) const { return x <= UINT64_MAX - half && x + half < file_size; }
    // The file's bytes in the window (none of the previous block belongs to the file
    // while S < B): *first is the file offset of (*bytes)[0].
    void file_bytes(const uint8_t **bytes, uint64_t *first, uint64_t *length) const
    {
        const uint64_t skip = file_size < half ? half - file_size : 0;
        *bytes = data + skip;
        *first = file_size + skip - half;
        *length = size - skip;
    }
};

inline block_window_t block_window(const uint8_t *buffer, uint32_t buffer_size, const carved_file_t *file)
{
    return block_window_t{buffer, buffer_size, buffer_size / 2u, file->size};
}

// Moves a walk's cursor by n; false (cursor unchanged) when the sum would wrap.
inline bool cursor_advance(uint64_t *cursor, uint64_t n)
{
    if (n > UINT64_MAX - *cursor)
        return false;
    *cursor += n;
    return true;
}

// One record of a cursor walk, its first header bytes in view at record: moves *cursor
// past it and returns DC_CONTINUE, returns DC_STOP (or DC_ERROR) when the file ends
// here, or WALK_WAIT when the walk is to go on from the next window.
enum : int { WALK_WAIT = 0 };
typedef int (*walk_step_t)(const uint8_t *record, uint64_t *cursor, carved_file_t *file);

// The cursor walk over a window: the record's expected size is the file offset of the
// next record, whose first header bytes must lie in the window to be read.
inline int cursor_walk(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file, uint64_t header,
                       walk_step_t step)
{
    const block_window_t w = block_window(buffer, buffer_size, file);
    while (w.holds(file->expected_size, header)) {
        const int r = step(w.at(file->expected_size), &file->expected_size, file);
        if (r != DC_CONTINUE)
            return r == WALK_WAIT ? DC_CONTINUE : r;
    }
    return DC_CONTINUE;
}

// Whether the next member of a stream of members begins at file offset x: HEAD_YES
// when its n-byte head (head_ok judges byte i of it) is there, HEAD_NO when a byte
// differs or nothing follows x in the window, HEAD_UNSURE when the window ends inside
// a head that matches so far (the next window tells).
enum : int { HEAD_NO = 0, HEAD_YES = 1, HEAD_UNSURE = 2 };
template <typename HeadOk> int head_at(const block_window_t &w, uint64_t x, uint64_t n, HeadOk head_ok)
{
    if (x >= w.end() || !w.holds(x, 1))
        return HEAD_NO;
    const uint64_t avail = w.end() - x < n ? w.end() - x : n;
    const uint8_t *p = w.at(x);
    for (uint64_t i = 0; i < avail; i++)
        if (!head_ok(i, p[i]))
            return HEAD_NO;
    return avail == n ? HEAD_YES : HEAD_UNSURE;
}

// The hold of a walk that knows where its next record starts (next, a file offset): the
// blocks that start before it are the file's own content, so the header search finds
// nothing there, once check has taken the record where the file's blocks put it (the
// look-ahead reads it first; a record it doesn't take holds nothing); a block that
// starts on it, or just past a record the walk could not yet read whole, is the file's
// when check takes the record there (null: it isn't).
inline void walk_holds_to(carved_file_t *file, uint64_t next, record_check_t check)
{
    file->inside_end = next;
    file->record_check = check;
}

// The walk vouches for no block: it ended, lost its structure or can't place its next
// record.
inline void walk_holds_nothing(carved_file_t *file)
{
    walk_holds_to(file, 0, nullptr);
}

// The previous block and the block side by side, as the block check will see them: a
// buffer of 2 x blocksize bytes, the thread's own, valid until the next call.
const uint8_t *walk_trial_window(const uint8_t *previous, const uint8_t *block, uint32_t blocksize);

// A record check for a walk whose block check keeps all it learns in the record: the
// block check runs on a copy of the record over the previous block and this one, and
// the record counts as taken when the copy's walk then holds past the record's start,
// or ends the file past it. Not for a block check that keeps state outside the record
// (an inflate stream). The look-ahead asks it too, with blocks the file has not reached
// yet and a copy of the record whose size says where they lie. Implemented, with the
// two steps below, in walk_hold.cpp.
bool walk_trial_takes(const uint8_t *previous, const uint8_t *block, uint32_t blocksize, const carved_file_t *file);
// The block check of file run on trial, a copy of it, over previous and block: its result.
int walk_trial_run(const uint8_t *previous, const uint8_t *block, uint32_t blocksize, const carved_file_t *file,
                   carved_file_t *trial);
// Whether the trial's walk, which gave result, took the record at file offset record.
bool walk_trial_took(const carved_file_t *trial, int result, uint64_t record);

// A walk that found where its file ends: the export writes exactly that much and the
// written copy's final check holds it there. The file stops with this block.
inline int walk_found_end(carved_file_t *file, uint64_t end)
{
    walk_holds_nothing(file);
    file->expected_size = end;
    file->final_check = final_check_expected_size;
    return DC_STOP;
}

// The same for an end that may lie past this window (a trailer the walk saw begin):
// the file goes on to the block that reaches it.
inline int walk_found_end_ahead(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file, uint64_t end)
{
    walk_holds_nothing(file);
    file->expected_size = end;
    file->final_check = final_check_expected_size;
    file->block_check = block_check_expected_size;
    return block_check_expected_size(buffer, buffer_size, file);
}

// A walk that can't tell where its file ends (damaged, or a structure it doesn't
// follow): the file keeps no end and runs on to the next file found, as a format
// without any end does.
inline int walk_no_end(carved_file_t *file)
{
    walk_holds_nothing(file);
    file->expected_size = 0;
    file->final_check = nullptr;
    return DC_CONTINUE;
}

// The same, for good: the walk's state (its flag set to value) says it looks no more.
template <typename Flag> int walk_give_up(carved_file_t *file, Flag *flag, Flag value)
{
    *flag = value;
    return walk_no_end(file);
}
