// The operations the XBox, Mac, Sun, EFI GPT and Humax formats share: the overlap test
// over the kept partitions, the status toggle, the rebuild by overlap, the refused write.
#include "file_recovery/partition/part_test_util.h"
#include "file_recovery/tables/part_tables.h"
#include "support/mem_disk.h"

#include <gtest/gtest.h>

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

} // namespace
