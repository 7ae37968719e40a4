/*
 * Hooks the back end beneath a read cache. road_reads_watch swaps the back end's pread for
 * road_reads_pread, which forwards to the saved one. When the handle reads unbuffered, it also
 * records the read widened to whole blocks of the handle's granularity. road_reads_end and the
 * destructor put the saved pread back.
 */
#include "road_reads.h"

#include "file_recovery/disk/disk_cache.h"
#include "file_recovery/disk/disk_win32.h"
#include "platform/handle_table.h"
#include "platform/volume_read.h"

namespace apptest {
namespace {

road_reads_t *g_road_reads;

int32_t road_reads_pread(disk_dev_t *disk, void *buffer, uint32_t count, uint64_t offset)
{
    const int32_t r = g_road_reads->pread(disk, buffer, count, offset);
    const HANDLE handle = win32_data(disk)->handle;
    if (volume_read_unbuffered(handle)) {
        // Adding disk->offset puts the range in the handle's own coordinates.
        const uint64_t g = handle_lookup(handle)->direct.granularity, at = offset + disk->offset;
        // Rounded out to blocks: with g 4096, at 5000 and count 100, the range is [4096, 8192).
        g_road_reads->unbuffered.push_back({at / g * g, (at + count + g - 1) / g * g});
    }
    return r; // called under the engine's I/O lock, as every read of a volume is
}

} // namespace

uint32_t road_reads_t::of(uint64_t sector) const
{
    uint32_t n = 0;
    for (const auto &[from, to] : unbuffered)
        n += from <= sector * 512 && sector * 512 < to ? 1 : 0;
    return n;
}

void road_reads_watch(road_reads_t *road, disk_dev_t *cache)
{
    road->backend = static_cast<disk_cache_t *>(cache->data)->disk;
    road->pread = road->backend->pread;
    g_road_reads = road;
    road->backend->pread = road_reads_pread;
}

void road_reads_end(road_reads_t *road)
{
    // The guard lets a second end, or an end without a watch, leave pread untouched.
    if (road->backend != nullptr && road->pread != nullptr)
        road->backend->pread = road->pread;
    road->backend = nullptr;
    // The global is cleared only when it still names this watch.
    if (g_road_reads == road)
        g_road_reads = nullptr;
}

road_reads_t::~road_reads_t()
{
    road_reads_end(this);
}

} // namespace apptest
