#pragma once
// What a worker reads of the scan's results: copies of its own, taken on the
// user-interface thread when it starts, so that nothing the window frees or edits
// afterwards (the back button frees the engine's lists, ticks edit the selection)
// reaches it; and the one lock under which files of the scanned volume are read
// through its file system off the scan thread.
#include <cstdlib>
#include <memory>
#include <mutex>

#include "file_recovery/carve/carved_file.h"
#include "file_recovery/fs/dir_ctx.h"

// A listed file's record with a name of its own (moves keep it).
class OwnedEntry {
public:
    explicit OwnedEntry(const file_entry_t *from);
    const file_entry_t *get() const { return &m_entry; }

private:
    std::unique_ptr<char[]> m_name;
    file_entry_t m_entry;
};

struct FreeFoundFile {
    void operator()(carved_file_t *file) const { std::free(file); }
};
typedef std::unique_ptr<carved_file_t, FreeFoundFile> OwnedFoundFile;

// A found file's record as found_file_append keeps it (only up to its name's end, then
// the runs its bytes lie in; an empty block list, no output), in memory of its own.
OwnedFoundFile CopyFoundFile(const carved_file_t *file);

// Held while a preview or the export reads files through the file system: one at a
// time, as the file system's library keeps state between its reads. The disk reads
// below are serialised by the read cache in any case.
std::mutex &FileSystemReadMutex();
