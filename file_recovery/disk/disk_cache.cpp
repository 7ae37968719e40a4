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

static const disk_cache_t *cache_of(const disk_dev_t *disk)
{
    return static_cast<const disk_cache_t *>(disk->data);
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

// The read-ahead this thread's reader asked for (cache_read_ahead_set), and the one it
// asked for once the disk fails (cache_failing_read_ahead_set).
static thread_local uint32_t thread_read_ahead = 0;
static thread_local uint32_t thread_failing_read_ahead = 0;

uint32_t cache_read_ahead_set(uint32_t bytes)
{
    const uint32_t previous = thread_read_ahead;
    thread_read_ahead = bytes;
    return previous;
}

uint32_t cache_failing_read_ahead_set(uint32_t bytes)
{
    const uint32_t previous = thread_failing_read_ahead;
    thread_failing_read_ahead = bytes;
    return previous;
}

// What ends this thread's reads (cache_stop_set).
static thread_local cache_stop_t thread_stop = {nullptr, 0};

cache_stop_t cache_stop_set(cache_stop_t stop)
{
    const cache_stop_t previous = thread_stop;
    thread_stop = stop;
    return previous;
}

cache_stop_t cache_stop_also(const std::atomic<int32_t> *flag, int32_t stop_value)
{
    return flag != nullptr ? cache_stop_set({flag, stop_value}) : thread_stop;
}

static bool thread_stopped()
{
    return thread_stop.flag != nullptr && thread_stop.flag->load() == thread_stop.stop_value;
}

int32_t cache_pread(disk_dev_t *disk, void *buffer, uint32_t count, uint64_t offset)
{
    std::lock_guard<std::recursive_mutex> lock(engine_io_mutex());
    return cache_pread_aux(disk, buffer, count, offset, cache_of(disk)->failures == 0);
}

static uint64_t sector_size_of(const disk_dev_t *disk)
{
    return disk->sector_size != 0 ? disk->sector_size : 512;
}

// Where the wrapped disk ends: a read there fails for want of sectors, not for a bad one.
static uint64_t device_end(const disk_cache_t *cache)
{
    return cache->disk->real_size != 0 ? cache->disk->real_size : UINT64_MAX;
}

// Whether a remembered bad sector, or one still to be read alone, lies in
// [offset, offset + count).
static bool bad_within(const disk_dev_t *disk, uint64_t offset, uint64_t count)
{
    const uint64_t ss = sector_size_of(disk);
    const disk_cache_t *cache = cache_of(disk);
    const uint64_t last = (offset + count - 1) / ss;
    return count != 0 && (bad_sectors_next(&cache->bad, offset / ss) <= last ||
                          bad_sectors_next(&cache->untried, offset / ss) <= last);
}

// Bytes of [offset, offset + count) before its first remembered bad sector.
static uint32_t good_before_bad(const disk_dev_t *disk, uint64_t offset, uint32_t count)
{
    const uint64_t ss = sector_size_of(disk);
    const uint64_t bad = bad_sectors_next(&cache_of(disk)->bad, offset / ss);
    if (bad == UINT64_MAX || bad > (offset + count - 1) / ss)
        return count;
    return bad * ss <= offset ? 0 : static_cast<uint32_t>(bad * ss - offset);
}

// What a read put together from pieces came to.
struct assembly_t {
    uint32_t first_failure; // bytes before the first that failed (count: none did)
    int32_t failed_result;  // the failing read's result when the first byte failed
    uint32_t length;        // bytes that lie on the disk (the rest is past its end)
    bool read_some;         // some sector of the request did read
    bool read_failed;       // some read of the wrapped disk came back short
    bool stopped;           // the thread's stop came before all of it was read
    uint64_t failed_end;    // on the disk: where the last larger read that failed ended
};

static void note_failure(assembly_t *a, uint32_t at, int32_t result)
{
    if (at < a->first_failure) {
        a->first_failure = at;
        a->failed_result = result < 0 ? -1 : 0;
    }
}

// The thread's stop came at byte pos of an assembly: the rest is zeros and not read,
// and the sectors from there that a failed read took in are to be read alone.
static void stop_assembly(disk_dev_t *disk, uint8_t *buf, uint32_t count, uint64_t offset, uint32_t pos,
                          assembly_t *a)
{
    disk_cache_t *cache = cache_of(disk);
    const uint64_t ss = sector_size_of(disk);
    memset(buf + pos, 0, count - pos);
    note_failure(a, pos, -1);
    for (uint64_t s = (offset + pos) / ss; s * ss < a->failed_end; s++)
        if (!bad_sectors_has(&cache->bad, s))
            bad_sectors_add(&cache->untried, s);
    a->length = pos;
    a->stopped = true;
}

// Fills [offset, offset + count) of buf from byte `from` on (what lies before is read).
// Remembered bad sectors are not read again: zeros. The stretches between them are
// read whole until one fails; from the byte that failed on, the request is read one
// sector at a time to its end (by_sector: from the start, what a failed read ending at
// failed_end took in), each sector that fails being zeros and remembered. A sector
// still to be read alone is read alone. Nothing else is zeroed: every sector that
// reads is kept. The thread's stop is heard before every read: the assembly ends there
// (a->stopped), a->length bytes long.
static void assemble(disk_dev_t *disk, uint8_t *buf, uint32_t count, uint64_t offset, uint32_t from, bool by_sector,
                     uint64_t failed_end, assembly_t *a)
{
    disk_cache_t *cache = cache_of(disk);
    disk_dev_t *wrapped = cache->disk;
    const uint64_t ss = sector_size_of(disk);
    a->first_failure = count;
    a->failed_result = 0;
    a->length = count;
    a->read_some = from > 0;
    a->read_failed = false;
    a->stopped = false;
    a->failed_end = failed_end;
    uint32_t pos = from;
    while (pos < count) {
        const uint64_t at = offset + pos;
        const uint64_t sector = at / ss;
        const uint64_t to_sector_end = (sector + 1) * ss - at;
        uint32_t piece = static_cast<uint32_t>(to_sector_end < count - pos ? to_sector_end : count - pos);
        if (bad_sectors_has(&cache->bad, sector)) {
            memset(buf + pos, 0, piece);
            note_failure(a, pos, 0);
            pos += piece;
            continue;
        }
        const bool untried = bad_sectors_has(&cache->untried, sector);
        if (!by_sector && !untried) {
            uint64_t next = bad_sectors_next(&cache->bad, sector);
            const uint64_t next_untried = bad_sectors_next(&cache->untried, sector);
            next = next_untried < next ? next_untried : next;
            const uint64_t run = next == UINT64_MAX ? UINT64_MAX : next * ss - at;
            piece = static_cast<uint32_t>(run < count - pos ? run : count - pos);
        }
        if (thread_stopped()) {
            stop_assembly(disk, buf, count, offset, pos, a);
            return;
        }
        const int32_t r = wrapped->pread(wrapped, buf + pos, piece, at);
        if (untried)
            bad_sectors_remove(&cache->untried, sector);
        if (r == static_cast<int32_t>(piece)) {
            a->read_some = true;
            pos += piece;
            continue;
        }
        const uint32_t got = zero_unread_tail(buf + pos, piece, r);
        a->read_some = a->read_some || got > 0;
        a->read_failed = true;
        const bool one_sector = piece <= to_sector_end;
        if (!by_sector) {
            by_sector = true;
            if (!one_sector) {
                a->failed_end = at + piece;
                pos += got;
                continue;
            }
        }
        // This sector could not be read (a one-sector stretch that failed is not
        // read again).
        note_failure(a, pos + got, r);
        if (at + got >= device_end(cache)) {
            memset(buf + pos + got, 0, count - pos - got);
            a->length = pos + got;
            return;
        }
        bad_sectors_add(&cache->bad, sector);
        cache->failed = true;
        pos += piece;
    }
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
        memcpy(out, line->buffer + delta, wanted);
        const uint32_t good = line->holes != 0 ? good_before_bad(disk, offset, wanted) : wanted;
        int32_t rest = static_cast<int32_t>(count);
        if (count > available)
            rest = cache_pread_aux(disk, out + available, count - available, offset + available, readahead_allowed);
        if (good < wanted)
            return static_cast<int32_t>(good); // the rest is in the buffer all the same
        if (count <= available)
            return static_cast<int32_t>(count);
        return static_cast<int32_t>(available) + (rest > 0 ? rest : 0);
    }

    // A stopped thread reads nothing more from the disk; what the lines held it had.
    if (thread_stopped()) {
        memset(out, 0, count);
        return -1;
    }
    uint32_t fill = count;
    uint32_t ahead = cache->readahead > thread_read_ahead ? cache->readahead : thread_read_ahead;
    const bool nothing_reads_ahead_below = cache->failed || (cache->disk->access_mode & DISK_MODE_UNBUFFERED) != 0;
    if (nothing_reads_ahead_below && thread_failing_read_ahead > ahead)
        ahead = thread_failing_read_ahead;
    if (readahead_allowed && count < ahead && offset + ahead < cache->disk->real_size && !bad_within(disk, offset, ahead))
        fill = ahead;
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
    line->holes = 0;
    assembly_t a;
    if (fill > count) {
        // Read-ahead: one read for the line. When it fails, the whole line is read again
        // from the byte that failed, a sector at a time: the failure may lie in the part
        // nobody asked for yet, and a bad sector there must not be met by a whole read
        // again later (each bad sector reaches the disk at most twice).
        line->result = cache->disk->pread(cache->disk, line->buffer, fill, offset);
        if (line->result == static_cast<int32_t>(fill)) {
            cache->failures = 0;
            line->length = fill;
            memcpy(out, line->buffer, count);
            return static_cast<int32_t>(count);
        }
        const uint32_t got = zero_unread_tail(line->buffer, fill, line->result);
        assemble(disk, line->buffer, count, offset, got < count ? got : count, true, offset + fill, &a);
        a.read_failed = true;
        if (!a.stopped) {
            assembly_t ahead;
            assemble(disk, line->buffer + count, fill - count, offset + count, got > count ? got - count : 0, true,
                     offset + fill, &ahead);
            a.length = count + ahead.length;
            if (a.first_failure >= count)
                a.first_failure = count + ahead.first_failure;
        }
    } else {
        assemble(disk, line->buffer, count, offset, 0, false, 0, &a);
    }
    cache->failures = a.read_failed ? cache->failures + 1 : 0;
    line->length = a.length;
    line->holes = a.first_failure < a.length ? 1 : 0;
    memcpy(out, line->buffer, count);
    if (a.first_failure >= count) {
        line->result = static_cast<int32_t>(count);
        return line->result;
    }
    // -1 only when nothing at all was read: the buffer holds no data then.
    line->result = a.first_failure > 0 ? static_cast<int32_t>(a.first_failure) : a.read_some ? 0 : a.failed_result;
    return line->result;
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
    bad_sectors_free(&cache->bad);
    bad_sectors_free(&cache->untried);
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
