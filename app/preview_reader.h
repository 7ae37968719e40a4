#pragma once
// The preview's read, off the user-interface thread: one file at a time, each on a
// thread of its own, from a copy of the file's record taken when it starts (nothing the
// window frees reaches it). A new read, or Abandon, gives up
// the read in hand: its go-on flag drops, so it reads nothing more from the disk, and
// what it read is dropped. The result of a read not given up comes back on the
// user-interface thread. Reads through the file system take turns with each other and
// with the export (FileSystemReadMutex).
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "app/worker_env.h"
#include "file_recovery/carve/carved_file.h"
#include "file_recovery/fs/dir_ctx.h"

class CPreviewReader {
public:
    // On the user-interface thread, with the bytes read (malloc'ed, length bytes, the
    // callee's to free; zeros where the disk did not read, as the export writes them),
    // or null when the read failed.
    typedef std::function<void(void *data, int length)> Done;

    CPreviewReader();
    // Gives up the read in hand and joins every thread (the owner waits for AllEnded
    // first, without blocking the window).
    ~CPreviewReader();
    CPreviewReader(const CPreviewReader &) = delete;
    CPreviewReader &operator=(const CPreviewReader &) = delete;

    // A listed file (its size bytes, into a zeroed buffer) or a found file.
    void ReadListed(const file_entry_t *entry, Done done);
    void ReadFound(const carved_file_t *file, Done done);
    // Gives up the read in hand, if any.
    void Abandon();
    // True while a read's result is still to come.
    bool Reading() const { return m_current != nullptr; }
    // True once the thread of every read, given up or not, has ended.
    bool AllEnded() const;
    // Joins the threads that have ended; true when none is left.
    bool JoinEnded();

private:
    struct Job;
    void Start(std::shared_ptr<Job> job);

    std::shared_ptr<Job> m_current;
    std::vector<std::unique_ptr<WorkerThread>> m_threads;
    // Results posted to the user-interface thread find the reader through it.
    std::shared_ptr<CPreviewReader *> m_self;
};
