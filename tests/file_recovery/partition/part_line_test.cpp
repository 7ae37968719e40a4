/*
 * Tests the text of a partition's listing line and its log copy. The fixture pairs a 512-byte
 * memory disk with a 32 MiB primary FAT16 record, and each test changes the disk's display unit or
 * the record's format, order, status or labels before comparing exact strings. One case checks
 * that `log_partition_line` sends the same two lines to stdout and to the log. Other cases check
 * the empty line for a record with no format and the 199-character cap.
 */
#include "file_recovery/partition/fs_types.h"
#include "file_recovery/partition/part_line.h"
#include "file_recovery/partition/part_list.h"
#include "support/log_capture.h"
#include "support/mem_disk.h"
#include "support/table_records.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Hands back the Intel type byte as the record's type code, which is how `coded_table` ends up
// showing "Sys=07".
uint32_t type_code_of(const part_rec_t *p)
{
    return p->part_type_i386;
}

// A format that names no types but has type codes, and one that has neither.
const part_table_t coded_table = {"Coded", "partition_coded", nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  type_code_of, nullptr, nullptr, nullptr, nullptr, nullptr};
// Has neither type names nor a type-code reader, so the type column falls back to "Unknown".
const part_table_t bare_table = {"Bare", "partition_bare", nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

struct LineFixture : ::testing::Test {
    disk_dev_t *disk = testsupport::mem_disk_new(std::vector<uint8_t>(512)); // 255 heads, 63 sectors
    part_rec_t p{};
    void SetUp() override
    {
        // Reset runs first because it clears the size and type. The fields set after it are the
        // ones each test relies on.
        reset_partition(&p, &arch_none);
        // 32 << 20 bytes are 65536 sectors of 512, so sectors run 0 to 65535. In CHS at 255 x 63,
        // 65535 is 4 x 16065 + 1275, and 1275 is 20 x 63 + 15, which gives "4 20 16" with the
        // sector counted from 1.
        p.part_size = 32 << 20;
        p.upart_type = UP_FAT16;
        p.status = STATUS_PRIM;
    }
    void TearDown() override { disk->clean(disk); }
};

TEST_F(LineFixture, DisplayUnitsOrdersAndTypes)
{
    // Unit 2 prints cylinder, head and sector, and unit 1 prints sector numbers. Order and status
    // fill the first two columns: a Deleted record with no order shows neither a number nor a
    // letter, the chain link with order 6 shows only X, and unknown status 9 leaves the letter
    // blank.
    struct {
        const char *what;
        uint32_t unit;
        const part_table_t *arch;
        uint32_t order;
        uint32_t status;
        const char *line;
    } cases[] = {
        {"CHS", 2, &arch_none, PART_ORDER_NONE, STATUS_PRIM,
         "   P FAT16                    0   0  1     4  20 16      65536"},
        {"sectors", 1, &arch_none, PART_ORDER_NONE, STATUS_PRIM,
         "   P FAT16                          0      65535      65536"},
        {"no order, Deleted", 2, &arch_none, PART_ORDER_NONE, STATUS_DELETED,
         "     FAT16                    0   0  1     4  20 16      65536"},
        {"numbered bootable", 1, &arch_none, 3, STATUS_PRIM_BOOT,
         " 3 * FAT16                          0      65535      65536"},
        {"link of a chain", 1, &arch_none, 6, STATUS_EXT_IN_EXT,
         "   X FAT16                          0      65535      65536"},
        {"type code only", 1, &coded_table, 1, STATUS_LOG,
         " 1 L Sys=07                         0      65535      65536"},
        {"nothing known", 1, &bare_table, 2, STATUS_DELETED,
         " 2 D Unknown                        0      65535      65536"},
        {"unknown status", 1, &bare_table, 2, 9,
         " 2   Unknown                        0      65535      65536"},
    };
    for (auto &c : cases) {
        disk->unit = c.unit;
        p.arch = c.arch;
        p.order = c.order;
        p.status = c.status;
        // Set on every pass so that `coded_table` has 0x07 to show. The `arch_none` cases still
        // print FAT16 from `upart_type`.
        p.part_type_i386 = 0x07;
        EXPECT_EQ(std::string(c.line), format_partition_line(disk, &p)) << c.what;
    }
}

TEST_F(LineFixture, LabelsInfoAndMissingFormat)
{
    disk->unit = 1;
    strcpy(p.part_label, "Basic data");
    strcpy(p.fs_label, "FAT16VOL");
    strcpy(p.info, "FAT16, blocksize=2048");
    // The partition label and then the filesystem label follow the size column, each in brackets.
    EXPECT_EQ("   P FAT16                          0      65535      65536 [Basic data] [FAT16VOL]",
              std::string(format_partition_line(disk, &p)));
    // Both captures are read so the test proves the same text reaches stdout and the log. The
    // second line adds the info and the size as 33 MB (33554432 / 10^6, rounded down) and 32 MiB.
    testsupport::LogCapture log;
    testing::internal::CaptureStdout();
    log_partition_line(disk, &p);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string expected = "   P FAT16                          0      65535      65536 [Basic data] [FAT16VOL]"
                                 "\n     FAT16, blocksize=2048, 33 MB / 32 MiB\n";
    EXPECT_EQ(expected, out);
    EXPECT_EQ(expected, log.text());

    // With no format the line comes back empty and a BUG line is logged, rather than the record
    // being formatted.
    p.arch = nullptr;
    testsupport::LogCapture bug;
    EXPECT_STREQ("", format_partition_line(disk, &p));
    EXPECT_EQ("BUG: No arch for a partition\n", bug.text());
}

TEST_F(LineFixture, LineIsBoundedTo199Characters)
{
    // Two 127-character labels plus the columns would run past the buffer, and the result stops at
    // exactly 199 characters.
    memset(p.part_label, 'A', 127);
    memset(p.fs_label, 'B', 127);
    const std::string line = format_partition_line(disk, &p);
    EXPECT_EQ(199u, line.size());
}

} // namespace
