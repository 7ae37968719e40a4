// The Intel reader on hand-built sectors: the table rules, the chain of logical
// partitions with its damage, the entry checks against the geometry, and the decoder a
// search uses on a logical partition's table sector.
#include "file_recovery/partition/fs_types.h"
#include "file_recovery/partition/part_list.h"
#include "file_recovery/tables/part_tables.h"
#include "file_recovery/tables/search_probes.h"
#include "file_recovery/tables/table_i386.h"
#include "support/log_capture.h"
#include "support/test_disks.h"
#include "table_test_util.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using tabletest::intel_entry;
using tabletest::intel_rows;
using tabletest::put_table;
using testsupport::screen_text;

namespace {

constexpr uint64_t MiB = 1 << 20;

// How often the reader read the sector at this byte offset.
size_t reads_at(disk_dev_t *disk, uint64_t offset)
{
    size_t n = 0;
    for (const auto &r : testsupport::disk_spy_reads(disk))
        n += r.offset == offset;
    return n;
}

// rows must match exactly, each text must appear somewhere on screen, and reads pairs a 512-byte
// sector number with how many times it must be read.
struct TableCase {
    const char *what;
    std::function<void(disk_dev_t *)> build;
    std::vector<std::string> rows;
    std::vector<std::string> texts; // each somewhere in the screen buffer
    std::vector<std::pair<uint64_t, size_t>> reads = {}; // (sector, times read)
};

TEST(IntelReader, RulesAndChainDamageOnHandBuiltTables)
{
    // The boot flag; the rows show a bootable entry as "*", other primaries as "P", extended ones
    // as "E", logicals as "L" and chain links as "X". Logicals are placed relative to their chain
    // sector (2048 + 63 = 2111). A link is relative to the extended start: 2048 + 20000 = 22048
    // lies past 2048 + 8192 = 10240. In the loop case, 2048 leads to 3048, then 4048, then back to
    // 3048, and each sector may be read only once.
    const uint8_t B = 0x80;
    const TableCase cases[] = {
        {"two bootable primaries",
         [&](disk_dev_t *d) { put_table(d, 0, {intel_entry(B, 0x42, 2048, 2048), intel_entry(B, 0x42, 4096, 2048)}); },
         {"1 * 42 2048+2048", "2 * 42 4096+2048"},
         {"Only one partition must be bootable"}},
        {"two FAT primaries",
         [&](disk_dev_t *d) { put_table(d, 0, {intel_entry(B, 0x06, 2048, 2048), intel_entry(0, 0x04, 4096, 2048)}); },
         {"1 * 06 2048+2048", "2 P 04 4096+2048"},
         {"Partition Table contains two or more Primary DOS FAT partitions", "Invalid FAT boot sector"}},
        {"two extended",
         [&](disk_dev_t *d) { put_table(d, 0, {intel_entry(0, 0x05, 2048, 4096), intel_entry(0, 0x0F, 8192, 4096)}); },
         {"1 E 05 2048+4096", "2 E 0F 8192+4096"},
         {"Partition Table may contain only one Extended partition", "No partition is bootable",
          "test_logical: \nPartition sector doesn't have the endmark 0xAA55"}},
        {"link outside the extended partition",
         [&](disk_dev_t *d) {
             put_table(d, 0, {intel_entry(B, 0x42, 63, 1985), intel_entry(0, 0x05, 2048, 8192)});
             put_table(d, 2048 * 512, {intel_entry(0, 0x42, 63, 1000), intel_entry(0, 0x05, 20000, 100)});
         },
         {"1 * 42 63+1985", "2 E 05 2048+8192", "5 L 42 2111+1000", "6 X 05 22048+100"},
         {"Must be in extended partition"}},
        {"logical outside the extended partition",
         [&](disk_dev_t *d) {
             put_table(d, 0, {intel_entry(B, 0x42, 63, 1985), intel_entry(0, 0x05, 2048, 8192)});
             put_table(d, 2048 * 512, {intel_entry(0, 0x42, 63, 100000)});
         },
         {"1 * 42 63+1985", "2 E 05 2048+8192", "5 L 42 2111+100000"},
         {"Space conflict between the following two partitions"}},
        {"chain sector without 0xAA55",
         [&](disk_dev_t *d) {
             put_table(d, 0, {intel_entry(B, 0x42, 63, 1985), intel_entry(0, 0x05, 2048, 8192)});
             put_table(d, 2048 * 512, {intel_entry(0, 0x42, 63, 1000)}, false);
         },
         {"1 * 42 63+1985", "2 E 05 2048+8192"},
         {"\ntest_logical: \nPartition sector doesn't have the endmark 0xAA55"}},
        {"link to its own sector",
         [&](disk_dev_t *d) {
             put_table(d, 0, {intel_entry(B, 0x42, 63, 1985), intel_entry(0, 0x05, 2048, 8192)});
             put_table(d, 2048 * 512, {intel_entry(0, 0x42, 63, 1000), intel_entry(0, 0x05, 0, 8192)});
         },
         {"1 * 42 63+1985", "2 E 05 2048+8192", "5 L 42 2111+1000"},
         {"Must be in extended partition"},
         {{2048, 1}}},
        {"two chain sectors linking to each other",
         [&](disk_dev_t *d) {
             put_table(d, 0, {intel_entry(B, 0x42, 63, 1985), intel_entry(0, 0x05, 2048, 8192)});
             put_table(d, 2048 * 512, {intel_entry(0, 0x42, 63, 100), intel_entry(0, 0x05, 1000, 1000)});
             put_table(d, 3048 * 512, {intel_entry(0, 0x42, 63, 100), intel_entry(0, 0x05, 2000, 1000)});
             put_table(d, 4048 * 512, {intel_entry(0, 0x42, 63, 100), intel_entry(0, 0x05, 1000, 1000)});
         },
         {"1 * 42 63+1985", "2 E 05 2048+8192", "5 L 42 2111+100", "6 X 05 3048+1000", "6 L 42 3111+100",
          "7 X 05 4048+1000", "7 L 42 4111+100"},
         {"Logical partition must be in its own extended partition"},
         {{2048, 1}, {3048, 1}, {4048, 1}}},
        {"rules of a chain sector",
         [&](disk_dev_t *d) {
             put_table(d, 0, {intel_entry(B, 0x42, 63, 1985), intel_entry(0, 0x05, 2048, 8192)});
             put_table(d, 2048 * 512,
                       {intel_entry(B, 0x16, 63, 100), intel_entry(0, 0x0A, 200, 100), intel_entry(0, 0x42, 300, 100),
                        intel_entry(0, 0x83, 400, 100)});
         },
         {"1 * 42 63+1985", "2 E 05 2048+8192", "5 L 16 2111+100", "6 L 0A 2248+100", "7 L 42 2348+100",
          "8 L 83 2448+100"},
         {"Partition must not be hidden", "Multiboot must be a primary partition, not a logical",
          "A logical partition must contain only one partition", "Logical partition must not be bootable"}},
    };
    for (const TableCase &c : cases) {
        disk_dev_t *disk = testsupport::writable_disk_new(64 * MiB);
        c.build(disk);
        // The spy is attached after building, so the counted reads are the reader's.
        testsupport::disk_spy_attach(disk);
        part_node_t *list = arch_i386.read_part(disk, 0, 0);
        EXPECT_EQ(c.rows, intel_rows(disk, list)) << c.what;
        const std::string screen = screen_text();
        for (const std::string &t : c.texts)
            EXPECT_NE(std::string::npos, screen.find(t)) << c.what << ": " << t << "\n" << screen;
        for (const auto &[sector, times] : c.reads)
            EXPECT_EQ(times, reads_at(disk, sector * 512)) << c.what << " sector " << sector;
        free_partition_list(list);
        disk->clean(disk);
    }
}

TEST(IntelReader, ALongChainEndsAfterThirtyTwoPartitions)
{
    disk_dev_t *disk = testsupport::writable_disk_new(64 * MiB);
    put_table(disk, 0, {intel_entry(0, 0x05, 2048, 8192)});
    // Each link points at (k + 1) × 100 from the extended start, so chain sector k is at 2048 + k
    // × 100 and every sector links to the next.
    for (uint32_t k = 0; k < 40; k++)
        put_table(disk, (2048 + k * 100) * 512ull,
                  {intel_entry(0, 0x42, 1, 50), intel_entry(0, 0x05, (k + 1) * 100, 100)});
    testsupport::disk_spy_attach(disk);
    part_node_t *list = arch_i386.read_part(disk, 0, 0);
    // One extended row plus 32 from the chain; as in the cases above, each chain sector adds a
    // logical row and a link row.
    EXPECT_EQ(1u + 32u, intel_rows(disk, list).size());
    // Sector k = 15 (3548) is read and k = 16 (3648) never is, so the walk stops there and does
    // not run through all 40 sectors.
    EXPECT_EQ(1u, reads_at(disk, (2048 + 15 * 100) * 512ull));
    EXPECT_EQ(0u, reads_at(disk, (2048 + 16 * 100) * 512ull));
    free_partition_list(list);
    disk->clean(disk);
}

// One entry per row, its CHS fields changed: the first inconsistency found is kept and
// its text follows the partition line.
TEST(IntelReader, EntryChecksAgainstTheGeometry)
{
    struct {
        const char *what;
        // Byte offsets follow the standard entry layout: 1 start head, 2 sector with cylinder high
        // bits, 3 start cylinder low, 5 to 7 the same for the end. Masking with 0xC0 keeps the
        // cylinder bits and zeroes the sector.
        std::function<void(tabletest::raw_entry_t &)> change;
        uint32_t code;
    } cases[] = {
        {"consistent", [](tabletest::raw_entry_t &) {}, 0},
        {"start sector 0", [](tabletest::raw_entry_t &e) { e[2] &= 0xC0; }, 1},
        {"end sector 0", [](tabletest::raw_entry_t &e) { e[6] &= 0xC0; }, 2},
        {"start head 255", [](tabletest::raw_entry_t &e) { e[1] = 255; }, 3},
        {"end head 255", [](tabletest::raw_entry_t &e) { e[5] = 255; }, 4},
        {"start CHS elsewhere", [](tabletest::raw_entry_t &e) { e[1] += 1; }, 6},
        {"start cylinder past the disk", [](tabletest::raw_entry_t &e) { e[3] = 200; }, 7},
        {"end cylinder past the disk", [](tabletest::raw_entry_t &e) { e[7] = 200; }, 8},
        {"end CHS elsewhere", [](tabletest::raw_entry_t &e) { e[5] -= 1; }, 9},
    };
    for (auto &c : cases) {
        // 131072 sectors / (255 × 63 = 16065) is about 8.2, so cylinder 200 lies past the disk.
        disk_dev_t *disk = testsupport::writable_disk_new(64 * MiB); // 9 cylinders of 255/63
        // Starts at sector 20000 (cylinder 1) and ends at 49999 (cylinder 3).
        tabletest::raw_entry_t e = intel_entry(0x80, 0x42, 20000, 30000);
        c.change(e);
        put_table(disk, 0, {e});
        part_node_t *list = arch_i386.read_part(disk, 0, 0);
        ASSERT_NE(nullptr, list) << c.what;
        EXPECT_EQ(c.code, list->part->entry_error) << c.what;
        if (c.code != 0) {
            // The text for the stored code is printed followed by a newline.
            EXPECT_NE(std::string::npos, screen_text().find(std::string(errmsg_i386_entry2partition(c.code)) + "\n"))
                << c.what;
        }
        free_partition_list(list);
        disk->clean(disk);
    }
    // Code 5 is not produced by the cases above; 0 and the out-of-range 10 give empty text.
    EXPECT_STREQ("", errmsg_i386_entry2partition(0));
    EXPECT_STREQ("\nPartition end < start !", errmsg_i386_entry2partition(5));
    EXPECT_STREQ("", errmsg_i386_entry2partition(10));
}

// Places far out: past cylinder 1023 only the marker cylinder is compared, and a
// 4096-byte-sector table reaches past 16 TiB without losing bits; without a geometry
// nothing is compared (and nothing divides by zero).
TEST(IntelReader, FarPlacesAndMissingGeometry)
{
    {
        // 16 GiB: sector 20000000 is cylinder 20000000 / 16065 = 1244, past 1023, so a stored
        // start cylinder cannot match it and must not raise an error.
        disk_dev_t *disk = testsupport::writable_disk_new(16ull << 30);
        put_table(disk, 0, {intel_entry(0x80, 0x42, 20000000, 1000000)});
        part_node_t *list = arch_i386.read_part(disk, 0, 0);
        ASSERT_NE(nullptr, list);
        EXPECT_EQ(0u, list->part->entry_error);
        EXPECT_EQ(20000000ull * 512, list->part->part_offset);
        free_partition_list(list);
        disk->clean(disk);
    }
    {
        // The disk is 2^32 sectors of 4096 bytes. The partition's byte offset 0xFFFFFF00 × 4096
        // needs more than 32 bits.
        disk_dev_t *disk = testsupport::writable_disk_new((0xFFFFFF00ull + 0x100) * 4096, 4096);
        put_table(disk, 0, {intel_entry(0x80, 0x42, 0xFFFFFF00u, 0x80)});
        part_node_t *list = arch_i386.read_part(disk, 0, 0);
        EXPECT_EQ(std::vector<std::string>{"1 * 42 4294967040+128"}, intel_rows(disk, list));
        ASSERT_NE(nullptr, list);
        EXPECT_EQ(0xFFFFFF00ull * 4096, list->part->part_offset);
        EXPECT_EQ(0x80ull * 4096, list->part->part_size);
        free_partition_list(list);
        disk->clean(disk);
    }
    {
        disk_dev_t *disk = testsupport::writable_disk_new(64 * MiB);
        // All three geometry values are zero, so no CHS comparison can be made.
        disk->heads_per_cylinder = 0;
        disk->sectors_per_head = 0;
        disk->cylinders = 0;
        tabletest::raw_entry_t e = intel_entry(0x80, 0x42, 2048, 2048);
        // Head 255 and sector 0 would give codes 3 or 1 with a geometry; here every entry_error
        // must stay 0.
        e[1] = 255;
        e[2] = 0;
        put_table(disk, 0, {e, intel_entry(0, 0x05, 8192, 8192)});
        // The logical in the chain at 8192 is still found: 8192 + 63 = 8255.
        put_table(disk, 8192 * 512, {intel_entry(0, 0x42, 63, 100)});
        part_node_t *list = arch_i386.read_part(disk, 0, 0);
        EXPECT_EQ((std::vector<std::string>{"1 * 42 2048+2048", "2 E 05 8192+8192", "5 L 42 8255+100"}),
                  intel_rows(disk, list));
        for (const part_node_t *n = list; n != nullptr; n = n->next)
            EXPECT_EQ(0u, n->part->entry_error);
        free_partition_list(list);
        disk->clean(disk);
    }
}

// A sector with 0x55AA is an Intel table only when one of its typed entries starts
// inside the disk: a boot sector's code and message bytes in the entry slots decode to
// places outside it. A truncated image whose first partition starts inside is read.
TEST(IntelReader, NoTableWithoutAnEntryStartingInsideTheDisk)
{
    struct {
        const char *what;
        std::vector<tabletest::raw_entry_t> entries;
        bool table;
    } cases[] = {
        {"no typed entry", {}, false},
        {"typed entries at sector 0 or past the end",
         {intel_entry(0, 0x07, 0, 100), intel_entry(0, 0x0C, 200000, 100), intel_entry(0, 0x0C, 0x6F6E2D73, 100)},
         false},
        {"truncated image: first partition inside, its end outside", {intel_entry(0x80, 0x42, 2048, 1000000)}, true},
    };
    for (auto &c : cases) {
        disk_dev_t *disk = testsupport::writable_disk_new(64 * MiB);
        put_table(disk, 0, c.entries);
        part_node_t *list = arch_i386.read_part(disk, 0, 0);
        EXPECT_EQ(c.table, list != nullptr) << c.what;
        free_partition_list(list);
        disk->clean(disk);
    }
    // An unreadable first sector and a missing end mark say why.
    disk_dev_t *blank = testsupport::writable_disk_new(64 * MiB);
    EXPECT_EQ(nullptr, arch_i386.read_part(blank, 0, 0));
    EXPECT_EQ("\nPartition sector doesn't have the endmark 0xAA55\n", screen_text());
    blank->clean(blank);
    disk_dev_t *failing = testsupport::failing_disk_new(64 * MiB);
    EXPECT_EQ(nullptr, arch_i386.read_part(failing, 0, 0));
    EXPECT_EQ("\nPartition: Read error\n", screen_text());
    failing->clean(failing);
}

// The decoder a search runs on a candidate's first sector when the disk has an Intel
// table: the entry at 446, or at 462 behind a link, for the FAT and NTFS types.
TEST(IntelReader, LogicalSectorDecoderForASearch)
{
    struct {
        const char *what;
        std::vector<tabletest::raw_entry_t> entries;
        const part_table_t *arch;
        uint64_t candidate;
        int res;
        uint64_t offset;
    } cases[] = {
        {"entry at 446", {intel_entry(0, 0x07, 63, 1000)}, &arch_i386, 4096 * 512, 0, (4096 + 63) * 512},
        {"link first: entry at 462", {intel_entry(0, 0x05, 5000, 100), intel_entry(0, 0x0C, 63, 1000)}, &arch_i386,
         4096 * 512, 0, (4096 + 63) * 512},
        {"not a FAT or NTFS type", {intel_entry(0, 0x83, 63, 1000)}, &arch_i386, 4096 * 512, 1, 4096 * 512},
        {"candidate at the disk's start", {intel_entry(0, 0x07, 63, 1000)}, &arch_i386, 0, 1, 0},
        {"another table's partition", {intel_entry(0, 0x07, 63, 1000)}, &arch_none, 4096 * 512, 1, 4096 * 512},
    };
    for (auto &c : cases) {
        disk_dev_t *disk = testsupport::writable_disk_new(64 * MiB);
        put_table(disk, c.candidate, c.entries);
        // The buffer holds what a search would have read at the candidate.
        std::vector<uint8_t> buffer = testsupport::writable_disk_bytes(disk, c.candidate, SEARCH_BUFFER_SIZE);
        part_rec_t *p = new_partition(c.arch);
        p->part_offset = c.candidate;
        EXPECT_EQ(c.res, recover_i386_logical(buffer.data(), disk, p)) << c.what;
        EXPECT_EQ(c.offset, p->part_offset) << c.what;
        if (c.res == 0) {
            EXPECT_EQ(PART_ORDER_NONE, p->order) << c.what;
            EXPECT_EQ(1000u * 512, p->part_size) << c.what;
        }
        // search_type_0 takes such a sector only when nothing in the partition is
        // recognised (the zeros here), so the search goes on looking for its volume.
        reset_partition(p, c.arch);
        p->part_offset = c.candidate;
        EXPECT_EQ(c.res == 0 ? 1 : 0, search_type_0(buffer.data(), disk, p, 0)) << c.what;
        free(p);
        disk->clean(disk);
    }
}

} // namespace
