#include "file_recovery/disk/disk_cache.h"

#include "file_recovery/disk/alloc.h"

#include <cstdlib>
#include <cstring>

std::recursive_mutex &engine_io_mutex()
{
    static std::recursive_mutex m;
    return m;
}

static disk_cache_t *cache_of(disk_dev_t *disk)
{
    return static_cast<disk_cache_t *>(disk->data);
}

disk_dev_t *new_disk_cache(disk_dev_t *disk, uint32_t mode)
{
    auto *cache = static_cast<disk_cache_t *>(zalloc_or_die(sizeof(disk_cache_t)));
    auto *wrapper = static_cast<disk_dev_t *>(zalloc_or_die(sizeof(disk_dev_t)));
    *wrapper = *disk; // texts are shared; only the wrapped record frees them
    cache->disk = disk;
    cache->current = 0;
    cache->failures = 0;
    if ((mode & DISK_MODE_READAHEAD_8K) != 0)
        cache->readahead = CACHE_READAHEAD_8K;
    else if ((mode & DISK_MODE_READAHEAD_32K) != 0)
        cache->readahead = CACHE_READAHEAD_32K;
    else
        cache->readahead = 0;
    wrapper->data = cache;
    wrapper->written_flag = 0;
    wrapper->rbuffer = nullptr;
    wrapper->wbuffer = nullptr;
    wrapper->rbuffer_size = 0;
    wrapper->wbuffer_size = 0;
    wrapper->description = cache_description;
    wrapper->description_short = cache_description_short;
    wrapper->pread = cache_pread;
    wrapper->pwrite = cache_pwrite;
    wrapper->sync = cache_sync;
    wrapper->clean = cache_clean;
    return wrapper;
}

int32_t cache_pread(disk_dev_t *disk, void *buffer, uint32_t count, uint64_t offset)
{
    std::lock_guard<std::recursive_mutex> lock(engine_io_mutex());
    return cache_pread_aux(disk, buffer, count, offset, cache_of(disk)->failures == 0);
}

// Copies what a short line holds for the caller and zeroes the rest; the result never
// counts a byte the device did not give.
static int32_t short_line_result(const cache_line_t *line, uint64_t delta, uint8_t *out, uint32_t count)
{
    int64_t valid = static_cast<int64_t>(line->result) - static_cast<int64_t>(delta);
    uint32_t n = valid > 0 ? static_cast<uint32_t>(valid < count ? valid : count) : 0;
    memcpy(out, line->buffer + delta, n);
    zero_unread_tail(out, count, n);
    if (n > 0)
        return static_cast<int32_t>(n);
    return line->result < 0 ? -1 : 0;
}

int32_t cache_pread_aux(disk_dev_t *disk, void *buffer, uint32_t count, uint64_t offset, int readahead_allowed)
{
    disk_cache_t *cache = cache_of(disk);
    auto *out = static_cast<uint8_t *>(buffer);
    if (count == 0)
        return 0;
    for (uint32_t i = 0; i < CACHE_LINES; i++) {
        cache_line_t *line = &cache->lines[(cache->current + CACHE_LINES - i) % CACHE_LINES];
        if (line->buffer == nullptr || line->length == 0 || offset < line->line_offset ||
            offset >= line->line_offset + line->length)
            continue;
        uint64_t delta = offset - line->line_offset;
        uint32_t available = static_cast<uint32_t>(line->length - delta);
        uint32_t wanted = count < available ? count : available;
        if (static_cast<int64_t>(line->result) - static_cast<int64_t>(delta) < wanted)
            return short_line_result(line, delta, out, count); // the read ends where the line's data did
        memcpy(out, line->buffer + delta, wanted);
        if (count <= available)
            return static_cast<int32_t>(count);
        int32_t rest = cache_pread_aux(disk, out + available, count - available, offset + available, readahead_allowed);
        return static_cast<int32_t>(available) + (rest > 0 ? rest : 0);
    }

    uint32_t fill = count;
    if (readahead_allowed && count < cache->readahead && offset + cache->readahead < cache->disk->real_size)
        fill = cache->readahead;
    cache->current = (cache->current + 1) % CACHE_LINES;
    cache_line_t *line = &cache->lines[cache->current];
    if (line->capacity < fill) {
        free(line->buffer);
        line->buffer = nullptr;
        line->capacity = 0;
    }
    if (line->buffer == nullptr) {
        line->capacity = fill > CACHE_LINE_MIN_SIZE ? fill : CACHE_LINE_MIN_SIZE;
        line->buffer = static_cast<uint8_t *>(zalloc_or_die(line->capacity));
    }
    line->line_offset = offset;
    line->length = fill;
    line->result = cache->disk->pread(cache->disk, line->buffer, fill, offset);
    if (static_cast<int64_t>(line->result) >= static_cast<int64_t>(count)) {
        cache->failures = 0;
        memcpy(out, line->buffer, count);
        return static_cast<int32_t>(count);
    }
    cache->failures++;
    uint32_t ss = disk->sector_size;
    if (fill > ss && ss != 0 && cache->failures == 1) {
        // Once, sector by sector: the good sectors before a bad one still count.
        line->length = 0;
        memset(out, 0, count);
        for (uint64_t pos = 0; pos < count; pos += ss) {
            uint32_t n = static_cast<uint32_t>(count - pos < ss ? count - pos : ss);
            int32_t r = cache_pread_aux(disk, out + pos, n, offset + pos, 0);
            if (r < static_cast<int32_t>(n))
                return static_cast<int32_t>(zero_unread_tail(out, count, static_cast<int64_t>(pos) + (r > 0 ? r : 0)));
        }
        return static_cast<int32_t>(count);
    }
    // A one-sector fill, or a second failure in a row: the fill's result as it came.
    return short_line_result(line, 0, out, count);
}

int32_t cache_pwrite(disk_dev_t *disk, const void *buffer, uint32_t count, uint64_t offset)
{
    std::lock_guard<std::recursive_mutex> lock(engine_io_mutex());
    disk_cache_t *cache = cache_of(disk);
    if (count != 0) {
        uint64_t last = offset + count - 1;
        for (cache_line_t &line : cache->lines)
            if (line.length != 0 && line.line_offset <= last && offset <= line.line_offset + line.length - 1)
                line.length = 0;
    }
    disk->written_flag = 1;
    return cache->disk->pwrite(cache->disk, buffer, count, offset);
}

int32_t cache_sync(disk_dev_t *disk)
{
    std::lock_guard<std::recursive_mutex> lock(engine_io_mutex());
    disk_cache_t *cache = cache_of(disk);
    return cache->disk->sync(cache->disk);
}

void cache_clean(disk_dev_t *disk)
{
    disk_cache_t *cache = cache_of(disk);
    cache->disk->clean(cache->disk);
    for (cache_line_t &line : cache->lines)
        free(line.buffer);
    free(cache);
    free(disk);
}

static void copy_geometry_to_wrapped(disk_dev_t *disk)
{
    disk_dev_t *wrapped = cache_of(disk)->disk;
    wrapped->cylinders = disk->cylinders;
    wrapped->heads_per_cylinder = disk->heads_per_cylinder;
    wrapped->sectors_per_head = disk->sectors_per_head;
    wrapped->disk_size = disk->disk_size;
}

const char *cache_description(disk_dev_t *disk)
{
    copy_geometry_to_wrapped(disk);
    disk_dev_t *wrapped = cache_of(disk)->disk;
    return wrapped->description(wrapped);
}

const char *cache_description_short(disk_dev_t *disk)
{
    copy_geometry_to_wrapped(disk);
    disk_dev_t *wrapped = cache_of(disk)->disk;
    return wrapped->description_short(wrapped);
}
