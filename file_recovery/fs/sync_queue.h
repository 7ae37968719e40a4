#pragma once
// Syncs of files and folders started in the kernel and waited for later, many at once
// (Linux's asynchronous I/O: IOCB_CMD_FDSYNC and IOCB_CMD_FSYNC). A writer of many
// files starts each file's sync as it finishes it and goes on writing: the kernel runs
// them side by side, and the file system joins them into a few journal commits and
// cache flushes, where one after another each would wait for a commit and a flush of
// its own. Each waits for its own file, never for what other programs wrote to the
// same file system (a sync of the whole file system does).
#include <cstdint>

struct sync_queue_t {
    unsigned long context = 0; // the kernel's (aio_context_t); 0: none set up
    uint32_t depth = 0;        // syncs it holds at most
    uint32_t started = 0;      // syncs under way, as far as the kernel has told
    bool lost = false;         // the kernel failed to tell some ends: it takes no more syncs
};

// Sets q up for at most depth syncs under way. false (errno set) where the kernel gives
// none (no asynchronous I/O here, or its system-wide limit reached).
bool sync_queue_open(sync_queue_t *q, uint32_t depth);

// Starts the sync of the open file or folder fd under tag: of its data alone (what
// reading it back needs: fdatasync) when data_only, else of all (fsync). fd may be
// closed at once: the kernel holds the file until its sync ends. 0, or why the kernel
// did not take it (EAGAIN: the queue is full; EIO: the queue was lost).
int sync_queue_start(sync_queue_t *q, int fd, bool data_only, uint64_t tag);

// Starts the syncs of n open files or folders at once (fds[i] under tags[i]), as
// sync_queue_start each. How many the kernel took, the first ones; *error says why it
// took no more (0 when it took all).
uint32_t sync_queue_start_many(sync_queue_t *q, const int *fds, const uint64_t *tags, uint32_t n, bool data_only,
                               int *error);

// Waits for every sync under way: done(arg, tag, error) is told each one's end (error
// 0: on the disk). false when the kernel failed to tell them (the queue is lost: the
// syncs not told may have ended either way, and it takes no more); the ends it told
// before that were passed on.
bool sync_queue_wait(sync_queue_t *q, void (*done)(void *arg, uint64_t tag, int error), void *arg);

// Waits for what is under way, its ends untold, and closes q. (An unbroken queue is
// kept for the next one opened: the kernel takes one back only after a grace period
// of its own, tens of milliseconds, as long as a small export's syncs.)
void sync_queue_close(sync_queue_t *q);
