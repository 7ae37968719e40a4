/*
 * Wraps a disk's pread while a read_watch_t lives. The constructor stores the watch in one global
 * and swaps in watched_pread; the destructor puts the saved pread back, so only one watch can be
 * active at a time.
 */
#include "support/read_watch.h"

#include <chrono>
#include <thread>

namespace testsupport {

static read_watch_t *g_watch;

static int32_t watched_pread(disk_dev_t *disk, void *buffer, uint32_t count, uint64_t offset)
{
    read_watch_t &w = *g_watch;
    // Reads that lie wholly before from, or at or after to, pass straight through.
    if (offset >= w.to || offset + count <= w.from)
        return w.inner(disk, buffer, count, offset);
    if (w.stop->load() == 0)
        w.after_stop++;
    w.reads++;
    if (w.delay_ms != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(w.delay_ms));
    const int32_t got = w.inner(disk, buffer, count, offset);
    if (w.reads == w.stop_at)
        w.stop->store(0);
    return got;
}

read_watch_t::read_watch_t(disk_dev_t *d, uint64_t first, uint64_t end, std::atomic<int32_t> *flag, uint64_t at,
                           uint32_t delay)
    : disk(d), inner(d->pread), from(first), to(end), stop(flag), stop_at(at), delay_ms(delay)
{
    g_watch = this;
    disk->pread = watched_pread;
}

read_watch_t::~read_watch_t()
{
    disk->pread = inner;
    g_watch = nullptr;
}

} // namespace testsupport
