#include "file_recovery/carve/found_file_list.h"

#include "file_recovery/carve/found_runs.h"
#include "file_recovery/disk/alloc.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

list_head_t found_file_list = {&found_file_list, &found_file_list};

// The found copies' extensions, one copy of each text for the life of the process. A
// module's extension is a literal, but a user signature's lives in the signature list,
// which the pass frees at its end while the copies are still read and exported.
static const char *kept_extension(const char *extension)
{
    if (extension == nullptr)
        return nullptr;
    static std::mutex mutex;
    static std::set<std::string> texts;
    std::lock_guard<std::mutex> lock(mutex);
    return texts.insert(extension).first->c_str();
}

const carved_file_t *found_file_append(const carved_file_t *file)
{
    // Only as long as the name, and then the runs its blocks lie in past the first: the
    // copies of a scan that finds many files stay small.
    const uint32_t later_runs = found_runs_of_blocks(file, nullptr);
    const size_t size =
        later_runs == 0 ? carved_file_copy_size(file) : found_runs_offset(file) + later_runs * sizeof(found_run_t);
    auto *copy = static_cast<carved_file_t *>(zalloc_or_die(size));
    carved_file_copy(copy, file);
    list_init(&copy->location.link);
    if (later_runs != 0) {
        copy->later_runs = later_runs;
        found_runs_of_blocks(file, reinterpret_cast<found_run_t *>(reinterpret_cast<char *>(copy) + found_runs_offset(copy)));
    }
    copy->handle = nullptr;
    copy->unfinished = nullptr;
    if (file->stat != nullptr)
        copy->descriptor = file->stat->descriptor;
    copy->stat = nullptr;
    copy->category = found_file_category(file->extension);
    copy->extension = kept_extension(file->extension);
    list_head_t *head = &found_file_list;
    list_head_t *tail = head->prev;
    copy->link.next = head;
    copy->link.prev = tail;
    std::atomic_ref<list_head_t *>(tail->next).store(&copy->link, std::memory_order_release);
    head->prev = &copy->link;
    return copy;
}

list_head_t *found_file_list_next(list_head_t *pos)
{
    return std::atomic_ref<list_head_t *>(pos->next).load(std::memory_order_acquire);
}

const carved_file_t *found_file_at(const list_head_t *pos)
{
    return list_entry(const_cast<list_head_t *>(pos), const carved_file_t, link);
}

uint32_t found_list_free(void)
{
    uint32_t n = 0;
    list_for_each_safe(pos, next, &found_file_list) {
        list_unlink(pos);
        free(list_entry(pos, carved_file_t, link));
        n++;
    }
    return n;
}
