/*
 * Gathers the byte ranges that a file system's allocation data marks as used and hands them to a
 * sink, merging neighbours so the sink gets few, large ranges. A used_run_t holds one pending
 * range: used_run_add grows it or sends it and starts another, used_run_add_bits feeds it from a
 * bitmap, and each walk must end with used_run_flush or its last range never reaches the sink. A
 * table_window_t serves small reads of a large table from one loaded piece, reading again only
 * when a request leaves that piece.
 */
#include "file_recovery/fs/used_space.h"

#include "file_recovery/disk/alloc.h"
#include "file_recovery/disk/run_control.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

void used_run_init(used_run_t *run, const used_space_sink_t *sink)
{
    run->sink = sink;
    run->start = 0;
    run->end = 0;
    run->pending = false;
}

void used_run_add(used_run_t *run, uint64_t start, uint64_t length)
{
    if (length == 0)
        return;
    // Adjacent only when the new bytes begin just past the pending last byte: pending [0, 4095]
    // plus start 4096, length 4096 becomes [0, 8191]; a start of 8192 instead sends [0, 4095] to
    // the sink first.
    if (run->pending && start == run->end + 1) {
        run->end += length;
        return;
    }
    used_run_flush(run);
    run->start = start;
    run->end = start + length - 1;
    run->pending = true;
}

void used_run_flush(used_run_t *run)
{
    if (run->pending)
        run->sink->remove(run->sink->target, run->start, run->end);
    run->pending = false;
}

void used_run_add_bits(used_run_t *run, const uint8_t *bits, uint64_t count, uint64_t origin,
                       uint64_t cluster_size)
{
    uint64_t k = 0;
    // The whole-byte shortcut needs a byte boundary with eight bits left, so a count that is not a
    // multiple of eight finishes bit by bit and never marks clusters at or past count.
    while (k < count) {
        // Whole bytes at once: most of a bitmap is all free or all used.
        if ((k & 7) == 0 && count - k >= 8 && (bits[k >> 3] == 0x00 || bits[k >> 3] == 0xFF)) {
            if (bits[k >> 3] == 0xFF)
                used_run_add(run, origin + k * cluster_size, 8 * cluster_size);
            k += 8;
            continue;
        }
        // Bits go lowest first: a byte 0x05 marks clusters 0 and 2, which become two runs because
        // cluster 1 lies between them.
        if (((bits[k >> 3] >> (k & 7)) & 1) != 0)
            used_run_add(run, origin + k * cluster_size, cluster_size);
        k++;
    }
}

void table_window_init(table_window_t *window, disk_dev_t *disk, uint64_t base, uint64_t size)
{
    window->disk = disk;
    window->base = base;
    window->size = size;
    window->mirror = 0;
    window->buffer = static_cast<uint8_t *>(zalloc_or_die(FREE_SPACE_READ_PIECE + 8));
    window->at = 0;
    window->length = 0;
    window->failed = false;
}

void table_window_free(table_window_t *window)
{
    free(window->buffer);
    window->buffer = nullptr;
}

namespace {
// A stretch of a piece that did not read, to be read from the mirror.
struct mirror_read_t {
    table_window_t *window;
    bool failed;
};

void read_from_mirror(void *arg, uint32_t from, uint32_t to)
{
    auto *m = static_cast<mirror_read_t *>(arg);
    table_window_t *w = m->window;
    const uint32_t count = to - from;
    // Reads the same stretch at the same table offset from the mirror, into the buffer where the
    // failed bytes sat.
    if (disk_read_or_zeros(w->disk, w->buffer + from, count, w->mirror + w->at + from) < count)
        m->failed = true;
}
} // namespace

const uint8_t *table_window_at(table_window_t *window, uint64_t offset, uint32_t count)
{
    if (window->length == 0 || offset < window->at || offset + count > window->at + window->length) {
        // Each piece starts zeroed, so bytes past the table's end or from a failed read are zeros;
        // length is a whole piece even when fewer bytes remain, so later offsets up to the piece's
        // end return those zeros without another read.
        memset(window->buffer, 0, FREE_SPACE_READ_PIECE + 8);
        window->at = offset;
        window->length = FREE_SPACE_READ_PIECE;
        window->failed = false;
        // A table placed past what a disk offset can hold (hostile values) reads as zeros.
        if (offset < window->size && window->base + offset <= static_cast<uint64_t>(INT64_MAX) - FREE_SPACE_READ_PIECE) {
            const uint64_t left = window->size - offset;
            const uint32_t want = left < FREE_SPACE_READ_PIECE ? static_cast<uint32_t>(left) : FREE_SPACE_READ_PIECE;
            // A failed or short read leaves zeros, never an earlier piece's bytes.
            const uint32_t valid = disk_read_or_zeros(window->disk, window->buffer, want, window->base + offset);
            window->failed = valid < want;
            if (window->failed && window->mirror != 0) {
                // Only the sectors that failed are read again, from the mirror's own.
                mirror_read_t m = {window, false};
                disk_find_failed_sectors(window->disk, window->buffer, want, window->base + offset, valid,
                                         read_from_mirror, &m);
                window->failed = m.failed;
            }
        }
    }
    return window->buffer + (offset - window->at);
}

bool used_space_stopped(const used_space_sink_t *sink)
{
    return run_control_stopped(sink->run_control);
}
