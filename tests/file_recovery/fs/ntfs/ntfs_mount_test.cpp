// Mounting and unmounting: every mount is released (the sanitizer build reports any
// leak at exit), opening the same partition again keeps the mount, and a volume that
// isn't NTFS fails cleanly.
#include "ntfs_fixture.h"

#include "support/mem_disk.h"

#include <gtest/gtest.h>

using namespace ntfstest;

namespace {

TEST(NtfsMount, HundredMountsAndUnmounts)
{
    disk_dev_t *disk = undelete_disk(true);
    part_rec_t part = ntfs_partition(disk, kMbrVolumeOffset);
    for (int i = 0; i < 100; i++) {
        dir_ctx_t ctx{};
        ASSERT_EQ(ntfs_dir_open(disk, &part, &ctx, 0), 0) << i;
        ASSERT_NE(ntfs_volume_of_ctx(&ctx), nullptr);
        ntfs_dir_close(&ctx);
        EXPECT_EQ(ntfs_volume_of_ctx(&ctx), nullptr);
        ntfs_dir_close(&ctx); // a second close does nothing
    }
    disk->clean(disk);
}

TEST(NtfsMount, OpeningTheSamePartitionAgainKeepsTheMount)
{
    disk_dev_t *disk = undelete_disk(false);
    disk_dev_t *other = base_disk();
    part_rec_t part = ntfs_partition(disk, 0);
    part_rec_t other_part = ntfs_partition(other, 0);
    dir_ctx_t ctx{};
    list_head_t results;
    list_init(&results);
    ctx.result_list = &results;
    ctx.recovery_mode = 3;
    ASSERT_EQ(ntfs_dir_open(disk, &part, &ctx, 0), 0);
    struct _ntfs_volume *first = ntfs_volume_of_ctx(&ctx);
    snprintf(ctx.path, sizeof(ctx.path), "/somewhere");

    ASSERT_EQ(ntfs_dir_open(disk, &part, &ctx, 0), 0);
    EXPECT_EQ(ntfs_volume_of_ctx(&ctx), first);
    EXPECT_STREQ(ctx.path, "/");
    EXPECT_EQ(ctx.result_list, &results);
    EXPECT_EQ(ctx.recovery_mode, 3);

    // Another volume: the first mount is released (a leak would show at exit).
    ASSERT_EQ(ntfs_dir_open(other, &other_part, &ctx, 0), 0);
    EXPECT_NE(ntfs_volume_of_ctx(&ctx), nullptr);
    ntfs_dir_close(&ctx);
    other->clean(other);
    disk->clean(disk);
}

TEST(NtfsMount, NotNtfsFails)
{
    disk_dev_t *disk = testsupport::mem_disk_new(std::vector<uint8_t>(1 << 20, 0));
    part_rec_t part = ntfs_partition(disk, 0);
    dir_ctx_t ctx{};
    EXPECT_EQ(ntfs_dir_open(disk, &part, &ctx, 0), -1);
    EXPECT_EQ(ntfs_volume_of_ctx(&ctx), nullptr);
    EXPECT_EQ(ntfs_undelete_to_file(&ctx, 30, nullptr), -2);
    ntfs_dir_close(&ctx);
    disk->clean(disk);
}

} // namespace
