#include "file_recovery/disk/io_redir.h"
#include "file_recovery/disk/disk_cache.h"
#include "file_recovery/disk/log.h"

#include "support/fake_device.h"
#include "support/mem_disk.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

using testsupport::patterned_bytes;

namespace {

TEST(IoRedir, ReadsComeFromTheNewPlace)
{
    std::vector<uint8_t> bytes = patterned_bytes(16384);
    disk_dev_t *disk = testsupport::mem_disk_new(bytes);
    auto original_pread = disk->pread;
    ASSERT_EQ(0, io_redir_add_redir(disk, 100, 1000, 5000));
    ASSERT_EQ(0, io_redir_add_redir(disk, 50, 3000, 9000));
    std::vector<uint8_t> buf(3000);
    ASSERT_EQ(3000, disk->pread(disk, buf.data(), 3000, 950));
    std::vector<uint8_t> want(bytes.begin() + 950, bytes.begin() + 3950);
    memcpy(want.data() + 50, bytes.data() + 5000, 100);   // 1000..1099 from 5000
    memcpy(want.data() + 2050, bytes.data() + 9000, 50);  // 3000..3049 from 9000
    EXPECT_EQ(want, buf);
    // A read that starts inside a range begins at the matching place.
    ASSERT_EQ(10, disk->pread(disk, buf.data(), 10, 1090));
    EXPECT_EQ(0, memcmp(buf.data(), bytes.data() + 5090, 10));

    EXPECT_EQ(0, io_redir_del_redir(disk, 1000));
    EXPECT_EQ(0, io_redir_del_redir(disk, 3000)); // the last one: the disk is itself again
    EXPECT_EQ(original_pread, disk->pread);
    ASSERT_EQ(100, disk->pread(disk, buf.data(), 100, 1000));
    EXPECT_EQ(0, memcmp(buf.data(), bytes.data() + 1000, 100));
    disk->clean(disk);
}

TEST(IoRedir, AddAndRemoveRules)
{
    disk_dev_t *disk = testsupport::mem_disk_new(patterned_bytes(8192));
    EXPECT_EQ(1, io_redir_del_redir(disk, 0)); // nothing redirected yet
    ASSERT_EQ(0, io_redir_add_redir(disk, 100, 1000, 4000));
    EXPECT_EQ(1, io_redir_add_redir(disk, 10, 1050, 6000)); // starts inside
    EXPECT_EQ(1, io_redir_add_redir(disk, 10, 1000, 6000));
    EXPECT_EQ(0, io_redir_add_redir(disk, 200, 900, 6000)); // starts before: accepted
    EXPECT_EQ(0, io_redir_add_redir(disk, 10, 1100, 7000)); // right after the end
    EXPECT_EQ(1, io_redir_del_redir(disk, 1001)); // no range starts there
    // The redirected record still describes, refuses writes and closes cleanly.
    EXPECT_EQ(-1, disk->pwrite(disk, "x", 1, 0));
    EXPECT_NE(nullptr, disk->description(disk));
    disk->clean(disk);
}

// A redirected piece that comes back short ends the result there; the pieces after it
// are read all the same (the disk keeps every byte that reads).
TEST(IoRedir, ShortPieceEndsTheResultNotTheRead)
{
    std::vector<uint8_t> bytes = patterned_bytes(2000);
    disk_dev_t *disk = testsupport::mem_disk_new(bytes);
    ASSERT_EQ(0, io_redir_add_redir(disk, 100, 500, 1950)); // only 50 bytes there
    std::vector<uint8_t> buf(1000, 0xEE);
    EXPECT_EQ(550, disk->pread(disk, buf.data(), 1000, 0));
    EXPECT_EQ(0, memcmp(buf.data(), bytes.data(), 500));
    EXPECT_EQ(0, memcmp(buf.data() + 500, bytes.data() + 1950, 50));
    for (size_t i = 550; i < 600; i++)
        ASSERT_EQ(0, buf[i]) << i;
    EXPECT_EQ(0, memcmp(buf.data() + 600, bytes.data() + 600, 400));
    disk->clean(disk);
}

TEST(IoRedir, OnACacheWrapperOverTheDeviceBackEnd)
{
    testsupport::fake_device_guard dev("\\\\.\\Q:", patterned_bytes(65536), 512);
    disk_dev_t *raw = file_test_availability_win32(0, "\\\\.\\Q:", 0);
    ASSERT_NE(nullptr, raw);
    disk_dev_t *disk = new_disk_cache(raw, 0);
    ASSERT_EQ(0, io_redir_add_redir(disk, 512, 0, 4096)); // a backup boot sector
    uint8_t buf[512];
    ASSERT_EQ(512, disk->pread(disk, buf, 512, 0));
    EXPECT_EQ(0, memcmp(buf, dev->bytes.data() + 4096, 512));
    EXPECT_STREQ("Drive Q: - 65 KB / 64 KiB - CHS 1 255 63 (RO)", disk->description(disk));
    EXPECT_EQ(-1, disk->pwrite(disk, buf, 512, 0));
    disk->clean(disk);
}

} // namespace
