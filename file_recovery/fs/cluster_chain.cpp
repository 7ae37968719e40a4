#include "file_recovery/fs/cluster_chain.h"

#include "file_recovery/disk/alloc.h"
#include "file_recovery/disk/disk_cache.h"
#include "file_recovery/disk/log.h"
#include "file_recovery/disk/run_control.h"
#include "file_recovery/fs/dir_ctx.h"
#include "file_recovery/fs/dir_holes.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>

// The clusters a chain has visited, kept as runs (chains are mostly runs), to notice a
// chain that loops back on itself.
namespace {
struct cluster_runs_t {
    std::map<uint32_t, uint32_t> runs; // first -> last, disjoint and not touching

    // True when the cluster was already there; adds it otherwise.
    bool test_and_set(uint32_t c)
    {
        auto after = runs.upper_bound(c);
        if (after != runs.begin()) {
            auto before = std::prev(after);
            if (c <= before->second)
                return true;
            if (before->second + 1 == c) {
                before->second = c;
                if (after != runs.end() && after->first == c + 1) {
                    before->second = after->second;
                    runs.erase(after);
                }
                return false;
            }
        }
        if (after != runs.end() && after->first == c + 1) {
            uint32_t last = after->second;
            runs.erase(after);
            runs.emplace(c, last);
        } else {
            runs.emplace(c, c);
        }
        return false;
    }
};
} // namespace

uint32_t cluster_read(const cluster_source_t *src, uint32_t cluster, void *buffer, uint32_t count)
{
    // Never keep what a failed or short read may have left in the buffer.
    return disk_read_or_zeros(src->disk, buffer, count, src->offset(src, cluster));
}

uint8_t *cluster_read_dir(const cluster_source_t *src, uint32_t first, const dir_chain_read_t *how,
                          uint32_t *out_size, dir_holes_t *holes)
{
    *out_size = 0;
    const uint32_t cs = src->cluster_size;
    if (cs == 0)
        return nullptr;
    uint64_t limit = how->max_bytes;
    if (how->run_bytes != 0 && how->run_bytes < limit)
        limit = how->run_bytes;
    uint32_t max_clusters = static_cast<uint32_t>((limit + cs - 1) / cs);
    if (max_clusters == 0)
        return nullptr;

    uint8_t *buffer = nullptr;
    uint32_t capacity = 0; // clusters
    uint32_t count = 0;
    bool contiguous = how->run_bytes != 0;
    bool broken = false;
    bool guessing = false; // the table entry that led here did not read
    cluster_runs_t seen;
    uint32_t cluster = first;
    while (count < max_clusters && cluster_valid(src, cluster) && !seen.test_and_set(cluster)) {
        if ((broken && count >= DIR_BROKEN_CHAIN_CLUSTERS) || run_control_stopped(how->run_control))
            break;
        if (count == capacity)
            buffer = static_cast<uint8_t *>(grow_or_die(buffer, count, &capacity, cs, 4, max_clusters));
        uint8_t *slot = buffer + static_cast<size_t>(count) * cs;
        if (how->log_clusters) {
            uint32_t ss = src->disk->sector_size != 0 ? src->disk->sector_size : 512;
            log_message(LOG_LEVEL_INFO, "FAT: cluster=%u(0x%x), pos=%" PRIu64 "\n", cluster, cluster,
                        src->offset(src, cluster) / ss);
        }
        // A sector that fails costs only its own entries: the rest of the cluster and
        // the clusters after it are still the folder's. Past the disk's end nothing is.
        const uint64_t real_size = src->disk->real_size;
        if (real_size != 0 && src->offset(src, cluster) >= real_size)
            break;
        const uint32_t at = count * cs;
        if (!dir_read_noting_holes(src->disk, buffer, at, cs, src->offset(src, cluster), holes))
            log_message(LOG_LEVEL_ERROR, "%s", how->read_error_text);
        if (count == 0 && how->first_ok != nullptr &&
            !(dir_holes_touch(holes, 0, 2 * DIR_ENTRY_BYTES) ? how->first_unread_ok : how->first_ok(slot, cs)))
            break;
        const dir_guess_t guess = {buffer, at, cs, cluster, holes};
        if (guessing && how->guess_ok != nullptr && !how->guess_ok(&guess))
            break; // its holes lie past the folder's end, where no parser looks
        count++;
        if (contiguous) {
            cluster++;
            continue;
        }
        bool unread = false;
        uint32_t value = src->next(src, cluster, &unread);
        if (unread) {
            // The link is lost in every copy: the folder most likely goes on in the
            // next cluster, as it does when it was written in one run.
            contiguous = true;
            broken = true;
            guessing = true;
            cluster++;
            continue;
        }
        if (value == 0 || src->is_end(src, value))
            break;
        if (cluster_valid(src, value)) {
            cluster = value;
        } else {
            contiguous = true;
            broken = true;
            cluster++;
        }
    }
    if (count == 0) {
        free(buffer);
        return nullptr;
    }
    *out_size = count * cs;
    return buffer;
}

namespace {
// Where a file's copy goes after each cluster: along the chain, over the free clusters
// after a deleted file's first, or over the next cluster numbers.
struct copy_walk_t {
    const cluster_source_t *src;
    uint32_t first;
    enum { MODE_CHAIN, MODE_FREE, MODE_CONTIGUOUS } mode;
    cluster_runs_t used;
    bool table_unread;
};

uint32_t copy_walk_next(copy_walk_t *w, uint32_t cluster)
{
    const cluster_source_t *src = w->src;
    if (w->mode == copy_walk_t::MODE_CHAIN) {
        w->used.test_and_set(cluster);
        bool lost = false;
        uint32_t value = src->next(src, cluster, &lost);
        w->table_unread = w->table_unread || lost;
        // A first entry that reads as free is a deleted file's; one that did not
        // read says nothing: the copy goes on in the next cluster.
        if (cluster == w->first && value == 0 && !lost)
            w->mode = copy_walk_t::MODE_FREE;
        else if (cluster_valid(src, value) && !w->used.test_and_set(value))
            return value;
        else
            w->mode = copy_walk_t::MODE_CONTIGUOUS;
    }
    if (w->mode == copy_walk_t::MODE_FREE) {
        // The clusters of a deleted file are free again; skip those now in use.
        do
            cluster++;
        while (cluster_valid(src, cluster) && src->next(src, cluster, &w->table_unread) != 0);
        return cluster;
    }
    return cluster + 1;
}
} // namespace

int cluster_copy(const cluster_source_t *src, uint32_t first, uint64_t size, bool contiguous, const char *who,
                 cluster_sink_fn sink, void *sink_ctx, const std::atomic<int32_t> *keep_going)
{
    const uint32_t cs = src->cluster_size;
    if (cs == 0)
        return size == 0 ? DIR_COPY_OK : DIR_COPY_DAMAGED;
    // With a read-ahead asked for this thread, the clusters that follow each other on
    // the disk are read from the disk at once (up to the read-ahead), not one by one: a
    // volume is read unbuffered, each read a trip to the disk. The line never reaches
    // past the run, so nothing beyond the file is read.
    const uint32_t read_ahead = cache_read_ahead_set(0);
    const uint32_t max_run = read_ahead > cs ? read_ahead / cs : 1;
    auto *buffer = static_cast<uint8_t *>(zalloc_or_die(cs));
    copy_walk_t walk{src, first, contiguous ? copy_walk_t::MODE_CONTIGUOUS : copy_walk_t::MODE_CHAIN, {}, false};
    int result = DIR_COPY_OK;
    bool damaged = false;
    uint64_t position = 0;
    uint32_t cluster = first;
    while (position < size && cluster_valid(src, cluster)) {
        cache_read_ahead_set(0); // the table is read as asked
        const uint64_t at = src->offset(src, cluster);
        uint32_t run = 1;
        uint32_t after = 0; // where the copy goes on when the run ended on a jump
        bool jumped = false;
        // The table may be read on the way: a stop is heard before each step too.
        while (static_cast<uint64_t>(run) * cs < size - position && run < max_run && !copy_stopped(keep_going)) {
            const uint32_t next = copy_walk_next(&walk, cluster + run - 1);
            if (next == cluster + run && cluster_valid(src, next) &&
                src->offset(src, next) == at + static_cast<uint64_t>(run) * cs) {
                run++;
                continue;
            }
            after = next;
            jumped = true;
            break;
        }
        const uint64_t run_bytes = static_cast<uint64_t>(run) * cs;
        if (read_ahead != 0)
            cache_read_ahead_set(static_cast<uint32_t>(size - position < run_bytes ? size - position : run_bytes));
        for (uint32_t i = 0; i < run; i++) {
            // A large file on a slow disk takes long: the stop is heard between clusters.
            if (copy_stopped(keep_going)) {
                log_message(LOG_LEVEL_INFO, "%s: stopped at cluster %u.\n", who, cluster + i);
                result = DIR_COPY_STOPPED;
                break;
            }
            const uint64_t left = size - position;
            const uint32_t n = left < cs ? static_cast<uint32_t>(left) : cs;
            if (cluster_read(src, cluster + i, buffer, n) != n) {
                log_message(LOG_LEVEL_ERROR, "%s: Can't read cluster %u.\n", who, cluster + i);
                damaged = true;
            }
            if (sink(sink_ctx, buffer, n, position) != 0) {
                result = DIR_COPY_FAILED;
                break;
            }
            position += n;
        }
        if (result != DIR_COPY_OK || position >= size)
            break;
        cluster = jumped ? after : copy_walk_next(&walk, cluster + run - 1);
    }
    cache_read_ahead_set(read_ahead);
    free(buffer);
    if (result != DIR_COPY_OK)
        return result;
    if (position < size || walk.table_unread)
        damaged = true;
    return damaged ? DIR_COPY_DAMAGED : DIR_COPY_OK;
}
