// The checked field readers: bounds that can't wrap, both byte orders.
#include "file_recovery/formats/format_read.h"

#include <gtest/gtest.h>

namespace {

// Checks that in_bounds accepts a field only when offset plus length fits in the size without
// 64-bit wraparound, and that the readers decode little- and big-endian fields, fail on fields
// that overrun, and leave the output untouched on failure.
TEST(FormatRead, BoundsHoldForOffsetsAndLengthsFromTheData)
{
    struct Case {
        uint64_t size, off, n;
        bool inside;
    } cases[] = {
        {16, 0, 16, true},
        {16, 12, 4, true},
        {16, 13, 4, false},
        {16, 16, 0, true},
        {16, 17, 0, false},
        // off + n wraps round to a small number in 64 bits.
        {16, 8, UINT64_MAX - 3, false},
        {16, UINT64_MAX, 2, false},
        {0, 0, 1, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.inside, in_bounds(c.size, c.off, c.n)) << c.size << " " << c.off << " " << c.n;
}

TEST(FormatRead, ReadersTakeTheirByteOrderAndRefuseToLeaveTheBuffer)
{
    const uint8_t b[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
    uint16_t v16 = 0;
    uint32_t v32 = 0;
    uint64_t v64 = 0;
    // The bytes at 7 and 8 are 0x08 and 0x09, so the low byte comes first for read_u16 and last
    // for read_be16.
    ASSERT_TRUE(read_u16(b, sizeof(b), 7, &v16));
    EXPECT_EQ(0x0908, v16);
    ASSERT_TRUE(read_be16(b, sizeof(b), 7, &v16));
    EXPECT_EQ(0x0809, v16);
    ASSERT_TRUE(read_u32(b, sizeof(b), 1, &v32));
    EXPECT_EQ(0x05040302u, v32);
    ASSERT_TRUE(read_be32(b, sizeof(b), 1, &v32));
    EXPECT_EQ(0x02030405u, v32);
    ASSERT_TRUE(read_u64(b, sizeof(b), 1, &v64));
    EXPECT_EQ(0x0908070605040302ull, v64);
    ASSERT_TRUE(read_be64(b, sizeof(b), 0, &v64));
    EXPECT_EQ(0x0102030405060708ull, v64);
    // A field that sticks out leaves the value untouched.
    v32 = 77;
    // Offset 6 plus 4 needs 10 bytes against 9. Offset UINT64_MAX - 1 plus 4 wraps to 2.
    EXPECT_FALSE(read_u32(b, sizeof(b), 6, &v32));
    EXPECT_FALSE(read_be32(b, sizeof(b), UINT64_MAX - 1, &v32));
    EXPECT_EQ(77u, v32);
    EXPECT_FALSE(read_u64(b, sizeof(b), 2, &v64));
    EXPECT_TRUE(bytes_at(b, sizeof(b), 7, "\x08\x09", 2));
    // Offset 8 plus 2 reaches byte 10 against 9, so the match fails.
    EXPECT_FALSE(bytes_at(b, sizeof(b), 8, "\x09\x00", 2));
    // The third field picks the order: false reads 0x04030201 from the first four bytes, true
    // reads 0x0102.
    const ordered_block le{b, sizeof(b), false}, be{b, sizeof(b), true};
    ASSERT_TRUE(le.r32(0, &v32));
    EXPECT_EQ(0x04030201u, v32);
    ASSERT_TRUE(be.r16(0, &v16));
    EXPECT_EQ(0x0102, v16);
    EXPECT_FALSE(be.r16(8, &v16));
}

} // namespace
