// The order of entries in a folder list and the merge sort that puts a list in it.
#include "file_recovery/fs/dir_ctx.h"

#include <cstring>

static bool is_directory(const file_entry_t *e)
{
    return (e->mode & 0xF000) == 0x4000;
}

int compare_entries(const file_entry_t *a, const file_entry_t *b)
{
    bool da = is_directory(a);
    bool db = is_directory(b);
    if (da != db)
        return da ? -1 : 1;
    if (da) {
        // "." then ".." ahead of every other folder.
        static const char *const first[] = {".", ".."};
        for (const char *name : first) {
            bool ea = strcmp(a->name, name) == 0;
            bool eb = strcmp(b->name, name) == 0;
            if (ea != eb)
                return ea ? -1 : 1;
            if (ea)
                return 0;
        }
    }
    return strcmp(a->name, b->name); // compares as unsigned bytes
}

#define SORT_LEVELS 20

// Merges two null-terminated forward chains; on a tie the node of a (earlier) first.
static list_head_t *merge_runs(list_head_t *a, list_head_t *b)
{
    list_head_t head;
    list_head_t *tail = &head;
    while (a != nullptr && b != nullptr) {
        if (compare_entries(FILE_ENTRY(a), FILE_ENTRY(b)) <= 0) {
            tail->next = a;
            a = a->next;
        } else {
            tail->next = b;
            b = b->next;
        }
        tail = tail->next;
    }
    tail->next = a != nullptr ? a : b;
    return head.next;
}

void sort_entry_list(list_head_t *list)
{
    if (list_is_empty(list) || list->next->next == list)
        return;
    // runs[i] holds a sorted run of 2^i nodes (the last level takes everything longer).
    list_head_t *runs[SORT_LEVELS] = {};
    list_head_t *node = list->next;
    while (node != list) {
        list_head_t *next = node->next;
        node->next = nullptr;
        list_head_t *carry = node;
        int level = 0;
        for (; level < SORT_LEVELS - 1 && runs[level] != nullptr; level++) {
            carry = merge_runs(runs[level], carry);
            runs[level] = nullptr;
        }
        if (level == SORT_LEVELS - 1 && runs[level] != nullptr)
            carry = merge_runs(runs[level], carry);
        runs[level] = carry;
        node = next;
    }
    // Lower levels hold later nodes: merge from the lowest upward, older run first.
    list_head_t *sorted = nullptr;
    for (int level = 0; level < SORT_LEVELS; level++)
        if (runs[level] != nullptr)
            sorted = sorted == nullptr ? runs[level] : merge_runs(runs[level], sorted);
    // Rebuild the circular list with its back links.
    list_head_t *prev = list;
    for (list_head_t *p = sorted; p != nullptr; p = p->next) {
        p->prev = prev;
        prev->next = p;
        prev = p;
    }
    prev->next = list;
    list->prev = prev;
}
