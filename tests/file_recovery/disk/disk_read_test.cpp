// The short-read helper: the count says how much came before the first failure, the
// buffer keeps what the disk placed after it (the sectors that still read), and a
// read that reached nothing leaves zeros, never what the buffer held before.
#include "file_recovery/disk/disk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A device that fills the whole buffer it is given (the sectors it could read), then
// reports `result`.
struct scripted_t {
    int32_t result;
    int calls;
    uint64_t offset;
};
scripted_t scripted;

int32_t scripted_pread(disk_dev_t *, void *buffer, uint32_t count, uint64_t offset)
{
    scripted.calls++;
    scripted.offset = offset;
    memset(buffer, 'D', count);
    return scripted.result;
}

TEST(DiskRead, ValidCountAndWhatTheDiskPlaced)
{
    struct {
        const char *what;
        uint32_t count;
        int32_t result;
        uint32_t valid;
        uint32_t kept; // bytes of the disk's that stay
        int calls;
    } cases[] = {
        {"full read", 512, 512, 512, 512, 1},
        {"a sector failed", 512, 100, 100, 512, 1},
        {"the first sector failed", 512, 0, 0, 512, 1},
        {"the device could not be reached", 512, -1, 0, 0, 1},
        {"more than asked", 512, 600, 512, 512, 1},
        {"zero count", 0, 0, 0, 0, 0},
    };
    disk_dev_t disk{};
    disk.pread = scripted_pread;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        scripted = scripted_t{c.result, 0, 0};
        std::vector<uint8_t> buffer(c.count + 16, 0xEE); // earlier bytes, and a guard
        EXPECT_EQ(c.valid, disk_read_or_zeros(&disk, buffer.data(), c.count, 4096));
        EXPECT_EQ(c.calls, scripted.calls);
        for (uint32_t i = 0; i < c.count; i++)
            ASSERT_EQ(i < c.kept ? 'D' : 0, buffer[i]) << i;
        for (uint32_t i = c.count; i < buffer.size(); i++)
            ASSERT_EQ(0xEE, buffer[i]) << i; // nothing past the count
        if (c.calls != 0) {
            EXPECT_EQ(4096u, scripted.offset);
        }
    }
}

// The zeroing alone takes a 64-bit result: a read by other means (a bitmap read, a
// piece of a longer read) that returned more than 2 GiB or a negative error.
TEST(DiskRead, ZeroUnreadTailOfAnyResult)
{
    struct {
        int64_t got;
        uint32_t valid;
    } cases[] = {{-2, 0}, {0, 0}, {3, 3}, {8, 8}, {int64_t(1) << 40, 8}};
    for (const auto &c : cases) {
        uint8_t buffer[8];
        memset(buffer, 'D', sizeof(buffer));
        EXPECT_EQ(c.valid, zero_unread_tail(buffer, sizeof(buffer), c.got)) << c.got;
        for (uint32_t i = 0; i < sizeof(buffer); i++)
            EXPECT_EQ(i < c.valid ? 'D' : 0, buffer[i]) << c.got << " " << i;
    }
}

} // namespace
