#include "file_recovery/fs/sync_queue.h"

#include <algorithm>
#include <cerrno>
#include <linux/aio_abi.h>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

// Ends taken from the kernel at a time.
#define SYNC_QUEUE_REAP 64

// Queues closed, kept for the next one opened (see sync_queue_close).
static std::mutex kept_lock;
static std::vector<sync_queue_t> kept;

bool sync_queue_open(sync_queue_t *q, uint32_t depth)
{
    *q = sync_queue_t{};
    {
        std::lock_guard<std::mutex> hold(kept_lock);
        const auto fits = std::find_if(kept.begin(), kept.end(), [depth](const auto &k) { return k.depth >= depth; });
        if (fits != kept.end()) {
            *q = *fits;
            kept.erase(fits);
            return true;
        }
    }
    aio_context_t context = 0;
    if (syscall(SYS_io_setup, depth, &context) != 0)
        return false;
    q->context = context;
    q->depth = depth;
    return true;
}

uint32_t sync_queue_start_many(sync_queue_t *q, const int *fds, const uint64_t *tags, uint32_t n, bool data_only,
                               int *error)
{
    *error = q->context == 0 ? ENOSYS : q->lost ? EIO : 0;
    uint32_t taken = 0;
    while (*error == 0 && taken < n) {
        const uint32_t room = q->depth - q->started, count = std::min(room, n - taken);
        if (count == 0) {
            *error = EAGAIN;
            break;
        }
        std::vector<struct iocb> requests(count);
        std::vector<struct iocb *> pointers(count);
        for (uint32_t i = 0; i < count; i++) {
            requests[i] = iocb{};
            requests[i].aio_data = tags[taken + i];
            requests[i].aio_fildes = static_cast<uint32_t>(fds[taken + i]);
            requests[i].aio_lio_opcode = data_only ? IOCB_CMD_FDSYNC : IOCB_CMD_FSYNC;
            pointers[i] = &requests[i];
        }
        const long started = syscall(SYS_io_submit, q->context, static_cast<long>(count), pointers.data());
        if (started <= 0) {
            *error = started == 0 ? EAGAIN : errno;
            break;
        }
        q->started += static_cast<uint32_t>(started);
        taken += static_cast<uint32_t>(started);
    }
    return taken;
}

int sync_queue_start(sync_queue_t *q, int fd, bool data_only, uint64_t tag)
{
    int error = 0;
    sync_queue_start_many(q, &fd, &tag, 1, data_only, &error);
    return error;
}

bool sync_queue_wait(sync_queue_t *q, void (*done)(void *arg, uint64_t tag, int error), void *arg)
{
    while (q->started > 0 && !q->lost) {
        struct io_event ends[SYNC_QUEUE_REAP];
        const long n = syscall(SYS_io_getevents, q->context, 1, SYNC_QUEUE_REAP, ends, nullptr);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The kernel lost count: the ends it did not tell may still come, and a later
            // wait would take them for its own. The queue is given up (closed at
            // sync_queue_close, which waits for them).
            q->lost = true;
            break;
        }
        for (long i = 0; i < n; i++) {
            // Never more ends than syncs started: a count that went below zero would
            // wait for ever.
            if (q->started > 0)
                q->started--;
            if (done != nullptr)
                done(arg, ends[i].data, ends[i].res < 0 ? static_cast<int>(-ends[i].res) : 0);
        }
    }
    if (q->lost)
        q->started = 0;
    return !q->lost;
}

void sync_queue_close(sync_queue_t *q)
{
    if (q->context == 0)
        return;
    sync_queue_wait(q, nullptr, nullptr);
    if (q->lost) {
        // Waits for what is still under way (the kernel's files stay held till then).
        syscall(SYS_io_destroy, q->context);
    } else {
        std::lock_guard<std::mutex> hold(kept_lock);
        kept.push_back(*q);
    }
    *q = sync_queue_t{};
}
