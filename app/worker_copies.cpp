/*
 * Both copies take a record's bytes, then cut each pointer that still led into the engine's
 * memory: a name of its own, cleared list links, cleared handle and unfinished pointers.
 */
#include "app/worker_copies.h"

#include "file_recovery/disk/alloc.h"

#include <cstring>

OwnedEntry::OwnedEntry(const file_entry_t *from) : m_entry(*from)
{
    // A null name becomes an empty one, so get() always hands out a terminated string.
    const char *name = from->name != nullptr ? from->name : "";
    const size_t length = std::strlen(name);
    m_name = std::make_unique<char[]>(length + 1);
    std::memcpy(m_name.get(), name, length + 1);
    m_entry.name = m_name.get();
    // In no list (the copy moves with its owner).
    m_entry.list.next = nullptr;
    m_entry.list.prev = nullptr;
}

OwnedFoundFile CopyFoundFile(const carved_file_t *file)
{
    OwnedFoundFile copy(static_cast<carved_file_t *>(zalloc_or_die(carved_file_copy_size(file))));
    carved_file_copy(copy.get(), file);
    list_init(&copy->location.link);
    copy->handle = nullptr;
    copy->unfinished = nullptr;
    return copy;
}

std::mutex &FileSystemReadMutex()
{
    static std::mutex m;
    return m;
}
