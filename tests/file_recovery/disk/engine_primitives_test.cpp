/*
 * Tests the disk engine's small pieces one by one: which log levels the mask lets through, the
 * hex-dump layout, zeroing allocation that exits when memory runs out, the linked list, the
 * line-capped screen buffer, string trimming and comparison, and DOS and NTFS time conversion,
 * then unpacks a fixture disk image. Log output is read through a LogCapture held for a scope;
 * with none held, log_message writes nothing and returns 0. Some tests change process-wide state
 * and put it back before they end: the log mask, the screen buffer and the TZ-based time offset,
 * which is left at UTC.
 */
#include "file_recovery/disk/alloc.h"
#include "file_recovery/disk/list.h"
#include "file_recovery/disk/log.h"
#include "file_recovery/disk/screen_buffer.h"
#include "file_recovery/disk/str_util.h"
#include "file_recovery/disk/time_util.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using testsupport::LogCapture;

TEST(EngineLog, MaskDecidesWhatIsWritten)
{
    // Under the initial mask only level 1 is dropped; every other level listed here is written.
    struct {
        uint32_t level;
        bool written;
    } cases[] = {{1, false}, {2, true}, {8, true}, {16, true}, {64, true}, {128, true}, {512, true}};
    for (auto &c : cases) {
        LogCapture cap;
        // The return value is the count written, so it is positive exactly when the capture holds
        // text.
        int n = log_message(c.level, "x%u", c.level);
        EXPECT_EQ(c.written, !cap.text().empty()) << "level " << c.level;
        EXPECT_EQ(c.written, n > 0);
    }
    // No stream: nothing, whatever the level.
    EXPECT_EQ(0, log_message(8, "nothing"));
    // set_log_mask returns the mask it replaces; with 0 even level 512 is muted, and the old mask
    // is set back afterwards so later tests log as before.
    uint32_t old = set_log_mask(0);
    {
        LogCapture cap;
        log_message(512, "muted");
        EXPECT_EQ("", cap.text());
    }
    // Restoring returns the 0 set above, which shows the call swaps masks rather than merging
    // them.
    EXPECT_EQ(0u, set_log_mask(old));
    EXPECT_EQ(LOG_MASK_INITIAL, old);
}

TEST(EngineLog, DumpHexLayout)
{
    LogCapture cap;
    uint8_t bytes[20];
    for (int i = 0; i < 20; i++)
        bytes[i] = static_cast<uint8_t>(0x41 + i);
    // Each line is a 4-digit hex offset, then four groups of 8 hex digits, then the ASCII text. On
    // the short second line the three missing groups become 27 spaces (3 × (8 + 1)), which keeps
    // "QRST" in the same column as the ASCII of the full line.
    dump_hex(bytes, 20);
    std::string expected =
        "0000 41424344 45464748 494a4b4c 4d4e4f50   ABCDEFGHIJKLMNOP\n"
        "0010 51525354 " + std::string(27, ' ') + "  QRST" + std::string(24, ' ') + "\n";
    EXPECT_EQ(expected, cap.text());
}

TEST(EngineAlloc, ZeroedAndDiesWhenMemoryRunsOut)
{
    // The memory is released with free, so it comes from the C allocator.
    auto *p = static_cast<unsigned char *>(zalloc_or_die(4096));
    for (int i = 0; i < 4096; i++)
        ASSERT_EQ(0, p[i]);
    free(p);
    // The death test runs in a child process. There the log stream is pointed at fd 2, so the
    // "Can't allocate" message reaches stderr, where the matcher reads it. Half of SIZE_MAX can't
    // be allocated, and the child must exit with code 1.
    EXPECT_EXIT(
        {
            FILE *err = fdopen(2, "w");
            log_set_stream(err);
            zalloc_or_die(static_cast<size_t>(-1) / 2);
        },
        testing::ExitedWithCode(1), "Can't allocate [0-9]+ bytes of memory.");
}

TEST(EngineList, AppendUnlinkPoison)
{
    list_head_t head, a, b;
    list_init(&head);
    EXPECT_EQ(1, list_is_empty(&head));
    // list_append adds at the tail: after a then b, head.next is a and head.prev is b.
    list_append(&a, &head);
    list_append(&b, &head);
    EXPECT_EQ(&a, head.next);
    EXPECT_EQ(&b, head.prev);
    // An unlinked node keeps the two poison values in its links, not pointers into the list.
    list_unlink(&a);
    EXPECT_EQ(&b, head.next);
    EXPECT_EQ(LIST_POISON1, a.next);
    EXPECT_EQ(LIST_POISON2, a.prev);
    list_unlink(&b);
    EXPECT_EQ(1, list_is_empty(&head));
}

TEST(ScreenBuffer, LinesAndOverflowWarnedOnce)
{
    // The screen buffer is global, so it is reset both before use and at the end of the test.
    screen_buffer_reset();
    screen_buffer_add("one\ntwo\nthree\n");
    EXPECT_EQ(3u, screen_buffer_index());
    EXPECT_STREQ("two", screen_buffer_line(1));
    EXPECT_STREQ("", screen_buffer_line(3));

    screen_buffer_reset();
    LogCapture cap;
    // With 250 lines added, the index stops at 201, one past the 200 stored lines. The overflow
    // warning appears once, because its first and last positions in the log are the same.
    for (int i = 0; i < 250; i++)
        screen_buffer_add("line %d\n", i);
    EXPECT_EQ(201u, screen_buffer_index());
    EXPECT_STREQ("line 199", screen_buffer_line(199));
    std::string warn = "Buffer can't store more than 200 lines.\n";
    std::string t = cap.text();
    EXPECT_EQ(t.find(warn), t.rfind(warn));
    EXPECT_NE(std::string::npos, t.find(warn));
    // Flushing after the overflow stays inside the 200 lines.
    LogCapture cap2;
    // Flushing writes the 200 stored lines, one newline each.
    screen_buffer_to_log();
    std::string lines = cap2.text();
    EXPECT_EQ(200, std::count(lines.begin(), lines.end(), '\n'));

    // A line keeps at most 255 characters.
    screen_buffer_reset();
    screen_buffer_add("%s", std::string(300, 'a').c_str());
    screen_buffer_add("%s", std::string(300, 'b').c_str());
    EXPECT_EQ(255u, std::string(screen_buffer_line(0)).size());
    screen_buffer_reset();
}

TEST(EngineStrings, TrimDupAndCompare)
{
    // trim_dup returns an allocated copy without the surrounding spaces, released with free, or
    // nullptr when only spaces remain.
    char t1[] = "  abc  ";
    char *r = trim_dup(t1);
    ASSERT_NE(nullptr, r);
    EXPECT_STREQ("abc", r);
    free(r);
    char t2[] = "    ";
    EXPECT_EQ(nullptr, trim_dup(t2));
    // Only the first n characters are compared, ignoring ASCII case, so "NTFS rest" matches "ntfs"
    // for n = 4.
    EXPECT_EQ(0, ascii_strncasecmp("NTFS rest", "ntfs", 4));
    EXPECT_NE(0, ascii_strncasecmp("FAT", "ntf", 3));
    char dst[128];
    // Of the 11 characters copied, the trailing spaces are dropped.
    copy_name_trimmed(dst, "LABEL      ", 11);
    EXPECT_STREQ("LABEL", dst);
    // copy_name copies at most 127 characters even when 200 are asked for, and returns how many it
    // copied.
    EXPECT_EQ(127u, copy_name(std::string(200, 'x').c_str(), dst, 200));
}

TEST(EngineTime, DosAndNtfs)
{
    // Date word: year since 1980 << 9 | month << 5 | day.
    uint16_t jan1 = (0 << 9) | (1 << 5) | 1;
    // Jan 1980 (31 days) plus the leap February (29 days) makes 60 days, or 5184000 s, past
    // 315532800 (1980-01-01 UTC). The local offset is added because the DOS stamps carry no zone.
    uint16_t mar1 = (0 << 9) | (3 << 5) | 1;
    int32_t off = get_time_offset();
    EXPECT_EQ(315532800 + off, dos_datetime_to_unix(0, jan1));
    EXPECT_EQ(315532800 + 5184000 + off, dos_datetime_to_unix(0, mar1));
    // NTFS times count 100 ns steps since 1601, and 116444736000000000 of them is the Unix epoch,
    // so the result is 0.
    EXPECT_EQ(0, ntfs_time_to_unix(116444736000000000ULL));
    setenv("TZ", "UTC", 1);
    EXPECT_EQ(0, init_time_offset());
    // The POSIX TZ "CST-8" lies 8 hours east of UTC, which init_time_offset reports as -28800.
    setenv("TZ", "CST-8", 1);
    EXPECT_EQ(-8 * 3600, init_time_offset());
    // Setting UTC again leaves an offset of 0 for the tests that follow.
    setenv("TZ", "UTC", 1);
    init_time_offset();
}

// Every date FAT and exFAT can hold, 2038 to 2107 included, and every 64-bit NTFS time
// field, a damaged one included, convert without overflow (the sanitizer build stops at
// a signed overflow).
TEST(EngineTime, WholeRangesConvertWithoutOverflow)
{
    setenv("TZ", "UTC", 1);
    ASSERT_EQ(0, init_time_offset());
    // The time word holds seconds in 2-second steps: 58 s is stored as 29. The date word counts
    // years from 1980.
    auto dos = [](int y, int mo, int d, int h, int mi, int s) {
        return std::pair<uint16_t, uint16_t>(static_cast<uint16_t>((h << 11) | (mi << 5) | (s / 2)),
                                             static_cast<uint16_t>(((y - 1980) << 9) | (mo << 5) | d));
    };
    const struct {
        std::pair<uint16_t, uint16_t> time_date;
        int64_t seconds;
    } dos_cases[] = {
        {dos(2000, 2, 29, 0, 0, 0), 951782400},
        {dos(2038, 1, 19, 3, 14, 8), 2147483648LL}, // one past the 32-bit range
        {dos(2040, 6, 15, 12, 34, 56), 2223376496LL},
        {dos(2100, 2, 28, 0, 0, 0), 4107456000LL},
        {dos(2100, 3, 1, 0, 0, 0), 4107542400LL},     // 2100 has no 29 February
        {dos(2107, 12, 31, 23, 59, 58), 4354819198LL}, // the last time FAT holds
        {{0xFFFF, 0xFFFF}, 4325990642LL}, // every bit set: month 15, hour 31 and all, as computed
    };
    for (const auto &c : dos_cases)
        EXPECT_EQ(c.seconds, dos_datetime_to_unix(c.time_date.first, c.time_date.second))
            << std::hex << c.time_date.second << " " << c.time_date.first;

    // 116444736000000000 is the Unix epoch counted in 100 ns steps from 1601.
    const uint64_t epoch = 116444736000000000ULL;
    const struct {
        uint64_t field;
        int64_t seconds;
    } ntfs_cases[] = {
        {0, -11644473600LL},                 // 1601
        {epoch - 1, 0},                      // truncated toward zero
        {epoch - 10000000, -1},
        {epoch + 15 * 10000000ULL + 9999999, 15},
        {1ULL << 63, 910692730085LL},        // a damaged record's field
        {UINT64_MAX, 1833029933770LL},
    };
    for (const auto &c : ntfs_cases)
        EXPECT_EQ(c.seconds, ntfs_time_to_unix(c.field)) << c.field;
}

} // namespace

#include "support/mem_disk.h"

TEST(TestSupport, FixtureImageUnpacks)
{
    // The "fat16" fixture unpacks to a 32 MiB in-memory disk whose first sector ends with the 0x55
    // 0xAA boot signature at bytes 510 and 511. clean releases the disk.
    disk_dev_t *disk = testsupport::fixture_image_disk("fat16");
    ASSERT_EQ(32u << 20, disk->disk_size);
    uint8_t sector[512];
    ASSERT_EQ(512, disk->pread(disk, sector, 512, 0));
    EXPECT_EQ(0x55, sector[510]);
    EXPECT_EQ(0xAA, sector[511]);
    disk->clean(disk);
}
