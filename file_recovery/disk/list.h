#pragma once
// Intrusive circular doubly linked list. Every engine list node starts with a
// {next, prev} pair; a head is the same pair pointing at itself when empty.
#include <cstddef>
#include <cstdint>

struct list_head_t {
    list_head_t *next;
    list_head_t *prev;
};

// Links of a removed node are poisoned so a use after removal shows at once.
#define LIST_POISON1 (reinterpret_cast<list_head_t *>(static_cast<uintptr_t>(0x100100)))
#define LIST_POISON2 (reinterpret_cast<list_head_t *>(static_cast<uintptr_t>(0x200200)))

#define list_entry(ptr, type, member) \
    (reinterpret_cast<type *>(reinterpret_cast<char *>(ptr) - offsetof(type, member)))

#define list_for_each(pos, head) for (list_head_t *pos = (head)->next; pos != (head); pos = pos->next)
#define list_for_each_safe(pos, n, head) \
    for (list_head_t *pos = (head)->next, *n = pos->next; pos != (head); pos = n, n = pos->next)

inline void list_init(list_head_t *head)
{
    head->next = head;
    head->prev = head;
}

inline void list_insert_between(list_head_t *node, list_head_t *prev, list_head_t *next)
{
    next->prev = node;
    node->next = next;
    node->prev = prev;
    prev->next = node;
}

inline void list_append(list_head_t *node, list_head_t *head)
{
    list_insert_between(node, head->prev, head);
}

// Inserts node right after head (at the front).
inline void list_prepend(list_head_t *node, list_head_t *head)
{
    list_insert_between(node, head, head->next);
}

inline void list_link_neighbours(list_head_t *prev, list_head_t *next)
{
    next->prev = prev;
    prev->next = next;
}

inline void list_unlink(list_head_t *node)
{
    list_link_neighbours(node->prev, node->next);
    node->next = LIST_POISON1;
    node->prev = LIST_POISON2;
}

inline int list_is_empty(const list_head_t *head)
{
    return head->next == head ? 1 : 0;
}
