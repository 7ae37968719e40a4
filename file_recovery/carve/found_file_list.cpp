#include "file_recovery/carve/found_file_list.h"

#include "file_recovery/disk/alloc.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

list_head_t found_file_list = {&found_file_list, &found_file_list};

carved_file_t *found_file_append(const carved_file_t *file)
{
    auto *copy = static_cast<carved_file_t *>(zalloc_or_die(sizeof(carved_file_t)));
    memcpy(copy, file, sizeof(*copy));
    list_init(&copy->location.link);
    copy->handle = nullptr;
    if (file->stat != nullptr)
        copy->descriptor = file->stat->descriptor;
    copy->stat = nullptr;
    copy->category = found_file_category(file->extension);
    // The extension may live in per-pass storage (a user's signature list); the name
    // ends with it, so point there.
    if (file->extension != nullptr) {
        size_t name_len = strnlen(copy->name, sizeof(copy->name));
        size_t ext_len = strlen(file->extension);
        if (ext_len < name_len && copy->name[name_len - ext_len - 1] == '.' &&
            memcmp(copy->name + name_len - ext_len, file->extension, ext_len) == 0)
            copy->extension = copy->name + name_len - ext_len;
    }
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
