/*
 * Lets a disk record serve chosen byte ranges from other offsets of the same device. The first
 * added range turns the record into a wrapper: its old contents move to a saved copy, its data
 * points to the range list, and its calls route to the functions here. Reads are split along the
 * ranges and passed to the saved record; every other call goes straight to it. The ranges stay
 * sorted by source offset, and the read walk relies on that order. Removing the last range copies
 * the saved record back.
 */
#include "file_recovery/disk/io_redir.h"

#include "file_recovery/disk/alloc.h"
#include "file_recovery/disk/log.h"

#include <cstdlib>

static io_redir_t *redir_of(disk_dev_t *disk)
{
    return static_cast<io_redir_t *>(disk->data);
}

// Splits the request at range edges and reads each piece from the saved record. For example,
// offset 1000 and count 2000, with one 512-byte range moved from 1500 to 8000, reads 500 bytes at
// 1000, then 512 at 8000, then 988 at 2012.
static int32_t redir_pread(disk_dev_t *disk, void *buffer, uint32_t count, uint64_t offset)
{
    io_redir_t *state = redir_of(disk);
    disk_dev_t *saved = state->saved;
    auto *out = static_cast<uint8_t *>(buffer);
    uint64_t pos = 0;
    uint32_t failed = count; // bytes before the first that failed
    int32_t failed_result = 0;
    while (pos < count) {
        uint64_t at = offset + pos;
        uint64_t piece = count - pos;
        uint64_t from = at;
        // Because the list is sorted, the walk stops at the range that holds at, or at the first
        // range starting beyond it; that range caps an unredirected piece so it does not run into
        // it.
        for (io_redir_range_t *r = state->ranges; r != nullptr; r = r->next) {
            if (r->source_offset <= at && at < r->source_offset + r->size) {
                uint64_t left = r->source_offset + r->size - at;
                piece = piece < left ? piece : left;
                from = r->new_offset + (at - r->source_offset);
                break;
            }
            if (r->source_offset > at) {
                uint64_t left = r->source_offset - at;
                piece = piece < left ? piece : left;
                break;
            }
        }
        int32_t r = saved->pread(saved, out + pos, static_cast<uint32_t>(piece), from);
        if (r < static_cast<int32_t>(piece) && failed == count) {
            // The read ends where the first piece failed; the pieces after it are still
            // read, as the disk keeps every sector that reads.
            failed = static_cast<uint32_t>(pos) + (r > 0 ? static_cast<uint32_t>(r) : 0);
            failed_result = r < 0 ? -1 : 0;
        }
        if (r > 0)
            failed_result = 0; // -1 only when nothing was read at all
        pos += piece;
    }
    // Returns count when every piece read in full, and otherwise the bytes before the first short
    // piece. If there are none of those, it returns 0, or -1 when that piece failed and no later
    // piece read anything.
    if (failed == count)
        return static_cast<int32_t>(count);
    return failed > 0 ? static_cast<int32_t>(failed) : failed_result;
}

// The record's other operations go to the saved record, whose data they understand.
static int32_t redir_pwrite(disk_dev_t *disk, const void *buffer, uint32_t count, uint64_t offset)
{
    disk_dev_t *saved = redir_of(disk)->saved;
    return saved->pwrite(saved, buffer, count, offset);
}

static int32_t redir_sync(disk_dev_t *disk)
{
    disk_dev_t *saved = redir_of(disk)->saved;
    return saved->sync(saved);
}

static const char *redir_description(disk_dev_t *disk)
{
    disk_dev_t *saved = redir_of(disk)->saved;
    return saved->description(saved);
}

static const char *redir_description_short(disk_dev_t *disk)
{
    disk_dev_t *saved = redir_of(disk)->saved;
    return saved->description_short(saved);
}

static void free_ranges(io_redir_t *state)
{
    io_redir_range_t *r = state->ranges;
    while (r != nullptr) {
        io_redir_range_t *next = r->next;
        free(r);
        r = next;
    }
    state->ranges = nullptr;
}

// saved is taken out of state before state is freed, because the saved record is still needed for
// its own clean.
static void redir_clean(disk_dev_t *disk)
{
    io_redir_t *state = redir_of(disk);
    disk_dev_t *saved = state->saved;
    free_ranges(state);
    free(state);
    saved->clean(saved); // closes the device and frees the saved record
    free(disk);
}

// The function-pointer test tells a wrapper from a plain record, so the wrapping happens only once
// however many ranges are added.
int io_redir_add_redir(disk_dev_t *disk, uint32_t size, uint64_t source_offset, uint64_t new_offset)
{
    if (disk->pread != redir_pread) {
        auto *saved = static_cast<disk_dev_t *>(zalloc_or_die(sizeof(disk_dev_t)));
        *saved = *disk;
        auto *state = static_cast<io_redir_t *>(zalloc_or_die(sizeof(io_redir_t)));
        state->saved = saved;
        disk->data = state;
        disk->written_flag = 0;
        disk->description = redir_description;
        disk->description_short = redir_description_short;
        disk->pread = redir_pread;
        disk->pwrite = redir_pwrite;
        disk->sync = redir_sync;
        disk->clean = redir_clean;
    }
    io_redir_t *state = redir_of(disk);
    io_redir_range_t *before = nullptr; // the first range that starts after the new one
    io_redir_range_t *last = nullptr;
    for (io_redir_range_t *r = state->ranges; r != nullptr; r = r->next) {
        if (r->source_offset <= source_offset && source_offset < r->source_offset + r->size) {
            log_message(LOG_LEVEL_FATAL, "io_redir_add_redir failed: already redirected\n");
            return 1;
        }
        if (before == nullptr && r->source_offset > source_offset)
            before = r;
        last = r;
    }
    auto *range = static_cast<io_redir_range_t *>(zalloc_or_die(sizeof(io_redir_range_t)));
    range->source_offset = source_offset;
    range->new_offset = new_offset;
    range->size = size;
    // Links the new range in front of the first later range, or at the tail, so the list stays
    // ascending by source offset.
    if (before != nullptr) {
        range->next = before;
        range->prev = before->prev;
        if (before->prev != nullptr)
            before->prev->next = range;
        else
            state->ranges = range;
        before->prev = range;
    } else {
        range->prev = last;
        if (last != nullptr)
            last->next = range;
        else
            state->ranges = range;
    }
    return 0;
}

// A range is found only by its exact source offset; any other offset, even one inside a range, is
// reported as not found.
int io_redir_del_redir(disk_dev_t *disk, uint64_t source_offset)
{
    if (disk->pread != redir_pread) {
        log_message(LOG_LEVEL_FATAL, "io_redir_del_redir: BUG, no redirection present.\n");
        return 1;
    }
    io_redir_t *state = redir_of(disk);
    io_redir_range_t *r = state->ranges;
    while (r != nullptr && r->source_offset != source_offset)
        r = r->next;
    if (r == nullptr) {
        log_message(LOG_LEVEL_FATAL, "io_redir_del_redir: redirection not found\n");
        return 1;
    }
    if (r->prev != nullptr)
        r->prev->next = r->next;
    else
        state->ranges = r->next;
    if (r->next != nullptr)
        r->next->prev = r->prev;
    free(r);
    if (state->ranges == nullptr) {
        disk_dev_t *saved = state->saved;
        *disk = *saved;
        free(saved);
        free(state);
    }
    return 0;
}
