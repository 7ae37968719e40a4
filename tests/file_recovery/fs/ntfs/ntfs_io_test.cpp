// The device operations the library reads the volume with: positions are inside the
// partition, and the open/close/seek/read rules the library relies on.
#include <gtest/gtest.h>

#include "file_recovery/fs/ntfs/ntfs_internal.h"

#include "support/mem_disk.h"

namespace {

struct device_t {
    disk_dev_t *disk;
    ntfs_dev_priv_t priv{};
    struct ntfs_device *dev;
    // A 4 KiB disk whose byte i is i & 0xFF; the partition is bytes 1000 to 2999.
    device_t()
    {
        std::vector<uint8_t> bytes(4096);
        for (size_t i = 0; i < bytes.size(); i++)
            bytes[i] = static_cast<uint8_t>(i);
        disk = testsupport::mem_disk_new(bytes);
        priv.disk = disk;
        priv.partition.part_offset = 1000;
        priv.partition.part_size = 2000;
        priv.window.base = -1;
        dev = ntfs_device_alloc("/", 0, &ntfs_device_daltrix_io_ops, &priv);
    }
    ~device_t()
    {
        if (NDevOpen(dev))
            dev->d_ops->close(dev);
        ntfs_device_free(dev);
        disk->clean(disk);
    }
};

TEST(NtfsDevice, OpenAndCloseTrackTheState)
{
    device_t d;
    ASSERT_EQ(d.dev->d_ops->open(d.dev, O_RDONLY), 0);
    EXPECT_TRUE(NDevOpen(d.dev));
    EXPECT_TRUE(NDevReadOnly(d.dev));
    errno = 0;
    EXPECT_EQ(d.dev->d_ops->open(d.dev, O_RDONLY), -1);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(d.dev->d_ops->close(d.dev), 0);
    errno = 0;
    EXPECT_EQ(d.dev->d_ops->close(d.dev), -1);
    EXPECT_EQ(errno, EBADF);

    device_t rw;
    ASSERT_EQ(rw.dev->d_ops->open(rw.dev, O_RDWR), 0);
    EXPECT_FALSE(NDevReadOnly(rw.dev));
}

TEST(NtfsDevice, SeekFollowsWhence)
{
    device_t d;
    struct step_t {
        s64 offset;
        int whence;
        s64 expected;
    };
    const step_t steps[] = {
        {100, SEEK_SET, 100}, {50, SEEK_CUR, 150}, {-20, SEEK_CUR, 130},
        {0, SEEK_END, 2000},  {-10, SEEK_END, 1990}, {5, 99, 1990}, // unknown whence leaves it
    };
    for (const step_t &s : steps)
        EXPECT_EQ(d.dev->d_ops->seek(d.dev, s.offset, s.whence), s.expected) << s.offset << " " << s.whence;
}

TEST(NtfsDevice, ReadsAreInsideThePartition)
{
    device_t d;
    uint8_t buf[16];
    ASSERT_EQ(d.dev->d_ops->seek(d.dev, 10, SEEK_SET), 10);
    ASSERT_EQ(d.dev->d_ops->read(d.dev, buf, 16), 16);
    EXPECT_EQ(buf[0], static_cast<uint8_t>(1010));
    EXPECT_EQ(d.dev->d_ops->seek(d.dev, 0, SEEK_CUR), 26);

    // A short read returns 0 and leaves the position.
    ASSERT_EQ(d.dev->d_ops->seek(d.dev, 3090, SEEK_SET), 3090);
    EXPECT_EQ(d.dev->d_ops->read(d.dev, buf, 16), 0);
    EXPECT_EQ(d.dev->d_ops->seek(d.dev, 0, SEEK_CUR), 3090);

    // pread is relative to the partition, returns what the disk gave and keeps the position.
    EXPECT_EQ(d.dev->d_ops->pread(d.dev, buf, 16, 0), 16);
    EXPECT_EQ(buf[0], static_cast<uint8_t>(1000));
    EXPECT_EQ(d.dev->d_ops->pread(d.dev, buf, 16, 3090), 6);
    EXPECT_EQ(d.dev->d_ops->seek(d.dev, 0, SEEK_CUR), 3090);
}

TEST(NtfsDevice, WritesGoToTheDiskWhichRefusesThemAndStatAndIoctlAreNotSupported)
{
    device_t d;
    uint8_t buf[16] = {};
    EXPECT_LE(d.dev->d_ops->pwrite(d.dev, buf, 16, 0), 0);
    EXPECT_EQ(d.dev->d_ops->write(d.dev, buf, 16), 0);
    EXPECT_EQ(testsupport::mem_disk_bytes(d.disk)[1000], static_cast<uint8_t>(1000));
    struct stat st;
    errno = 0;
    EXPECT_EQ(d.dev->d_ops->stat(d.dev, &st), -1);
    EXPECT_EQ(errno, ENOTSUP);
    errno = 0;
    EXPECT_EQ(d.dev->d_ops->ioctl(d.dev, 0, nullptr), -1);
    EXPECT_EQ(errno, ENOTSUP);
}

} // namespace
