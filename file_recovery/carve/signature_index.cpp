/*
 * Keeps the header signatures that format modules register for a pass and builds the index the
 * header search walks. register_signature keeps each signature in signature_list in
 * signature_compare order. register_enabled_formats calls each enabled format's register function
 * and then moves every signature into signature_index_list: index blocks in ascending offset, each
 * with 256 buckets keyed by the block's byte at that offset. signature_levels_build flattens the
 * blocks into probe arrays. signature_index_changes is raised on every change, so signature_levels
 * rebuilds the arrays on the next search. signature_index_free releases blocks, signatures and
 * arrays alike.
 */
#include "file_recovery/carve/signature_index.h"

#include "file_recovery/disk/alloc.h"
#include "file_recovery/disk/log.h"

#include <cstdlib>
#include <cstring>

// Each head points to itself, which is an empty circular list.
list_head_t signature_list = {&signature_list, &signature_list};
list_head_t signature_index_list = {&signature_index_list, &signature_index_list};

static inline signature_t *sig_of(list_head_t *pos)
{
    return list_entry(pos, signature_t, link);
}

static inline signature_index_t *index_of(list_head_t *pos)
{
    return list_entry(pos, signature_index_t, link);
}

// The index as the search walks it, and the change of the index it was built after.
signature_walk_t signature_walk = {nullptr, 0, 0};
// Starts one above signature_walk.built, so the first signature_levels call always builds the
// levels.
uint64_t signature_index_changes = 1;

int signature_compare(const signature_t *a, const signature_t *b)
{
    // Zero-length signatures sort first, then signatures sort by offset and then by their common
    // leading bytes. When one is a prefix of the other, the longer sorts first: lengths 4 and 2
    // give 2 - 4 = -2.
    if ((a->length == 0) != (b->length == 0))
        return a->length == 0 ? -1 : 1;
    if (a->offset != b->offset)
        return a->offset < b->offset ? -1 : 1;
    uint32_t n = a->length < b->length ? a->length : b->length;
    int c = memcmp(a->bytes, b->bytes, n);
    if (c != 0)
        return c;
    return static_cast<int>(b->length) - static_cast<int>(a->length);
}

// Before the first element that compares greater, so equal ones keep their order.
static void insert_sorted(signature_t *s, list_head_t *head)
{
    list_head_t *pos = head->next;
    while (pos != head && signature_compare(sig_of(pos), s) <= 0)
        pos = pos->next;
    list_insert_between(&s->link, pos->prev, pos);
}

int register_signature(uint32_t offset, const void *bytes, uint32_t length, header_check_t header_check,
                       format_stat_t *stat)
{
    // offset is checked first so that SIGNATURE_SPAN_MAX - offset cannot wrap. For example, offset
    // 65530 with length 10 is refused because 10 > 6.
    if (length == 0 || bytes == nullptr || offset > SIGNATURE_SPAN_MAX || length > SIGNATURE_SPAN_MAX - offset) {
        log_message(LOG_LEVEL_ERROR, "Signature refused: offset %u, length %u\n", offset, length);
        return -1;
    }
    signature_index_changes++;
    auto *s = static_cast<signature_t *>(zalloc_or_die(sizeof(signature_t)));
    // Only the pointer is kept, so the bytes must stay valid for as long as the signature is
    // registered or indexed.
    s->bytes = static_cast<const uint8_t *>(bytes);
    s->length = length;
    s->offset = offset;
    s->header_check = header_check;
    s->stat = stat;
    insert_sorted(s, &signature_list);
    return 0;
}

static signature_index_t *index_block_new(uint32_t offset)
{
    auto *b = static_cast<signature_index_t *>(zalloc_or_die(sizeof(signature_index_t)));
    b->offset = offset;
    for (auto &bucket : b->buckets)
        list_init(&bucket);
    return b;
}

// Finds the first block whose offset is at or past the signature's offset. If that block's offset
// lies inside the signature, the signature joins the bucket of its own byte at that offset.
// Otherwise a new block at the signature's offset is placed before that block, so the blocks stay
// in ascending offset order. For example, a signature at 0 of length 4 joins an existing block at
// 2 under its bytes[2].
static void index_insert(signature_t *s)
{
    signature_index_changes++;
    list_for_each(pos, &signature_index_list) {
        signature_index_t *b = index_of(pos);
        if (b->offset < s->offset)
            continue;
        // Here b->offset >= s->offset, so b->offset - s->offset is an index inside the signature's
        // bytes.
        if (b->offset < s->offset + s->length) {
            insert_sorted(s, &b->buckets[s->bytes[b->offset - s->offset]]);
        } else {
            signature_index_t *nb = index_block_new(s->offset);
            list_insert_between(&nb->link, pos->prev, pos);
            insert_sorted(s, &nb->buckets[s->bytes[0]]);
        }
        return;
    }
    signature_index_t *nb = index_block_new(s->offset);
    list_append(&nb->link, &signature_index_list);
    insert_sorted(s, &nb->buckets[s->bytes[0]]);
}

format_stat_t *register_enabled_formats(const format_enable_t *list)
{
    uint32_t count = 0;
    for (const format_enable_t *e = list; e->descriptor != nullptr; e++)
        if (e->enabled)
            count++;
    // One extra zeroed slot ends the array with a null descriptor.
    auto *stats = static_cast<format_stat_t *>(zalloc_or_die((count + 1) * sizeof(format_stat_t)));
    format_stat_t *next = stats;
    for (const format_enable_t *e = list; e->descriptor != nullptr; e++) {
        if (!e->enabled)
            continue;
        next->descriptor = e->descriptor;
        // Each enabled format registers its signatures with its own statistics slot.
        if (e->descriptor->register_signatures != nullptr)
            e->descriptor->register_signatures(next);
        next++;
    }
    next->descriptor = nullptr;
    // From the tail: each index block is created at the offset of the signature
    // that needs it, and later (smaller) signatures join it when they span it.
    uint32_t indexed = 0;
    while (!list_is_empty(&signature_list)) {
        signature_t *s = sig_of(signature_list.prev);
        list_unlink(&s->link);
        index_insert(s);
        indexed++;
    }
    log_message(LOG_LEVEL_INFO, "%u first-level signatures enabled\n", indexed);
    return stats;
}

static void bucket_probes_build(signature_probes_t *p, const list_head_t *bucket)
{
    uint32_t count = 0;
    for (const list_head_t *pos = bucket->next; pos != bucket; pos = pos->next)
        count++;
    free(p->probes);
    // Any earlier probe array of this bucket is replaced, so rebuilding does not leak it.
    p->probes = count != 0 ? static_cast<signature_probe_t *>(zalloc_or_die(count * sizeof(signature_probe_t))) : nullptr;
    p->count = 0;
    for (list_head_t *pos = bucket->next; pos != bucket; pos = pos->next) {
        const signature_t *s = sig_of(pos);
        signature_probe_t *probe = &p->probes[p->count++];
        // Only the first eight bytes go into head and mask. Mask bytes past a shorter signature
        // stay zero, so a probe of length 3 compares just three bytes by word. Both words are
        // copied in the same byte order.
        const uint32_t n = s->length < 8 ? s->length : 8;
        uint8_t head[8] = {};
        uint8_t mask[8] = {};
        memcpy(head, s->bytes, n);
        memset(mask, 0xFF, n);
        memcpy(&probe->head, head, 8);
        memcpy(&probe->mask, mask, 8);
        probe->offset = s->offset;
        probe->length = s->length;
        probe->signature = s;
    }
}

const signature_level_t *signature_levels_build(uint32_t *count)
{
    uint32_t n = 0;
    list_for_each(pos, &signature_index_list) n++;
    free(signature_walk.levels);
    // At least one element is allocated, so levels is never null even when the index is empty.
    signature_walk.levels = static_cast<signature_level_t *>(zalloc_or_die((n != 0 ? n : 1) * sizeof(signature_level_t)));
    signature_walk.count = 0;
    list_for_each(pos, &signature_index_list) {
        signature_index_t *b = index_of(pos);
        for (uint32_t byte = 0; byte < 256; byte++) {
            bucket_probes_build(&b->probes[byte], &b->buckets[byte]);
            b->used[byte] = b->probes[byte].count != 0 ? 1 : 0;
        }
        signature_walk.levels[signature_walk.count++] = {b->offset, b->used, b->probes};
    }
    // signature_levels returns these levels again until the change count moves on.
    signature_walk.built = signature_index_changes;
    *count = signature_walk.count;
    return signature_walk.levels;
}

void signature_index_free(void)
{
    // The count moves on, so a later signature_levels call rebuilds instead of returning the freed
    // levels.
    signature_index_changes++;
    free(signature_walk.levels);
    signature_walk.levels = nullptr;
    signature_walk.count = 0;
    while (!list_is_empty(&signature_index_list)) {
        signature_index_t *b = index_of(signature_index_list.next);
        for (auto &p : b->probes)
            free(p.probes);
        // Indexed signatures live only in the bucket lists, so each is freed from there.
        for (auto &bucket : b->buckets) {
            while (!list_is_empty(&bucket)) {
                signature_t *s = sig_of(bucket.next);
                list_unlink(&s->link);
                free(s);
            }
        }
        list_unlink(&b->link);
        free(b);
    }
    // Registered but never indexed (a pass that ended before indexing).
    while (!list_is_empty(&signature_list)) {
        signature_t *s = sig_of(signature_list.next);
        list_unlink(&s->link);
        free(s);
    }
}
