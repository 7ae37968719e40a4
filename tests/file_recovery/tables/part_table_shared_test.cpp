// The operations the XBox, Mac, Sun, EFI GPT and Humax formats share: the overlap test
// over the kept partitions, the status toggle, the rebuild by overlap, the refused write.
#include "file_recovery/partition/part_test_util.h"
#include "file_recovery/tables/part_tables.h"
#include "support/mem_disk.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

TEST(PartitionList, Overlap)
{
    struct {
        uint64_t b_offset;
        uint32_t a_status;
        uint32_t b_status;
        int overlap;
    } cases[] = {
        {1048575, STATUS_PRIM, STATUS_PRIM, 1},
        {1048576, STATUS_PRIM, STATUS_PRIM, 0},
        // A Logical partition needs its table sector between it and the one before.
        {1048576, STATUS_PRIM, STATUS_LOG, 1},
        {1048576, STATUS_LOG, STATUS_LOG, 1},
        {1048577, STATUS_PRIM, STATUS_LOG, 0},
        {1048576, STATUS_EXT, STATUS_LOG, 0},
    };
    for (auto &c : cases) {
        part_rec_t *a = rec(0, 1048576, c.a_status);
        part_rec_t *b = rec(c.b_offset, 4096, c.b_status);
        part_node_t *list = insert_partition_sorted(insert_partition_sorted(nullptr, a, 0, nullptr), b, 0, nullptr);
        EXPECT_EQ(c.overlap, partitions_overlap(list)) << c.b_offset << " " << c.b_status;
        EXPECT_EQ(c.overlap, part_test_overlap(list));
        free_partition_list(list);
    }
}

TEST(SharedTableOperations, StatusToggleRebuildAndRefusedWrite)
{
    part_rec_t p{};
    part_toggle_status(nullptr, &p);
    EXPECT_EQ(STATUS_PRIM, p.status);
    p.status = STATUS_LOG;
    part_toggle_status(nullptr, &p);
    EXPECT_EQ(STATUS_DELETED, p.status);
    EXPECT_EQ(0, part_write_refused(nullptr, nullptr, 1, 0));
    EXPECT_EQ(-1, part_write_refused(nullptr, nullptr, 0, 0));

    // Rebuild: the two overlapping records keep their status, the lone one becomes
    // Primary (None's structure test accepts anything).
    disk_dev_t *disk = testsupport::mem_disk_new({});
    disk->arch = &arch_none;
    part_rec_t *a = rec(0, 2000, STATUS_DELETED);
    part_rec_t *b = rec(1000, 2000, STATUS_DELETED);
    part_rec_t *c = rec(8000, 100, STATUS_DELETED);
    part_node_t *list = nullptr;
    for (part_rec_t *r : {a, b, c})
        list = insert_partition_sorted(list, r, 0, nullptr);
    part_rebuild_by_overlap(disk, list);
    EXPECT_EQ(STATUS_DELETED, a->status);
    EXPECT_EQ(STATUS_DELETED, b->status);
    EXPECT_EQ(STATUS_PRIM, c->status);
    EXPECT_EQ(1u, list->removal_mark);
    free_partition_list(list);
    disk->clean(disk);
}

// The rebuild marks both records of every pair whose first reaches the second's start,
// in whatever order the list holds them (nested, unsorted, touching, empty sizes).
TEST(SharedTableOperations, RebuildMarksEveryOverlappingPair)
{
    disk_dev_t *disk = testsupport::mem_disk_new({});
    disk->arch = &arch_none;
    const std::vector<std::vector<std::pair<uint64_t, uint64_t>>> lists = {
        {{0, 100}, {200, 100}, {50, 10}},             // a later record inside the first
        {{5000, 10}, {0, 20000}, {30000, 5}},         // an earlier record inside a later one
        {{0, 1000}, {1000, 10}, {999, 1}, {2000, 0}}, // touching; an empty record
        {{100, 10}, {0, 50}, {60, 5}, {0, 0}},
    };
    for (const auto &places : lists) {
        part_node_t *list = nullptr;
        part_node_t *tail = nullptr;
        for (const auto &[offset, size] : places) {
            part_node_t *n = new_part_node(rec(offset, size, STATUS_DELETED));
            n->prev = tail;
            (tail != nullptr ? tail->next : list) = n;
            tail = n;
        }
        part_rebuild_by_overlap(disk, list);
        for (part_node_t *a = list; a != nullptr; a = a->next) {
            bool overlaps = false;
            for (part_node_t *b = list; b != nullptr; b = b->next) {
                bool a_first = false;
                for (part_node_t *x = list; x != b; x = x->next)
                    a_first |= x == a;
                const part_rec_t *e = a_first ? a->part : b->part;
                const part_rec_t *l = a_first ? b->part : a->part;
                overlaps |= a != b && e->part_offset + e->part_size - 1 >= l->part_offset;
            }
            EXPECT_EQ(overlaps ? 1u : 0u, a->removal_mark) << a->part->part_offset;
        }
        free_partition_list(list);
    }
    disk->clean(disk);
}

} // namespace
