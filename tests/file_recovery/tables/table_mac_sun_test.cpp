// The Mac and Sun tables: disks made by parted and sfdisk with real volumes in their
// partitions (tests/fixtures/make/51-tables.sh), and hand-built maps and labels for the
// damaged and hostile cases.
#include "file_recovery/partition/fs_types.h"
#include "file_recovery/partition/part_line.h"
#include "file_recovery/partition/part_list.h"
#include "file_recovery/tables/part_tables.h"
#include "support/fixtures.h"
#include "support/log_capture.h"
#include "support/mem_disk.h"
#include "support/test_disks.h"
#include "support/writable_disk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One parsed manifest row. A "free" row fills only first and sectors, while "part" and "whole"
// rows also fill number and what. Fields that are not read keep their zero or empty defaults.
struct ManifestLine {
    std::string kind;
    uint32_t number = 0;
    uint64_t first = 0;
    uint64_t sectors = 0;
    std::string what;
};

// Splits each line of images/<name>.manifest on whitespace and keeps only rows whose first word is
// free, part or whole. A file that fails to open gives an empty vector, and the part counts the
// tests check would then come out 0.
std::vector<ManifestLine> manifest(const std::string &name)
{
    std::vector<ManifestLine> lines;
    std::ifstream in(testsupport::fixture_path("images/" + name + ".manifest"));
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream fields(text);
        ManifestLine l;
        fields >> l.kind;
        if (l.kind == "free")
            fields >> l.first >> l.sectors;
        else if (l.kind == "part" || l.kind == "whole")
            fields >> l.number >> l.first >> l.sectors >> l.what;
        else
            continue;
        lines.push_back(l);
    }
    return lines;
}

// Returns the first record whose byte offset equals first 512-byte sectors, or nullptr if none
// does. For example, first 2048 matches part_offset 1048576.
const part_rec_t *at_sector(const part_node_t *list, uint64_t first)
{
    for (const part_node_t *n = list; n != nullptr; n = n->next)
        if (n->part->part_offset == first * 512)
            return n->part;
    return nullptr;
}

// Walks the next links to count the nodes; nullptr gives 0.
size_t count(const part_node_t *list)
{
    size_t n = 0;
    for (; list != nullptr; list = list->next)
        n++;
    return n;
}

// ---- Mac -------------------------------------------------------------------------------

TEST(MacTable, PartedDiskWithItsVolumes)
{
    disk_dev_t *disk = testsupport::file_disk_new(testsupport::fixture_image_file("table-mac"));
    ASSERT_NE(nullptr, disk);
    disk->arch = &arch_mac;
    part_node_t *list = arch_mac.read_part(disk, 0, 0);
    struct Want {
        uint32_t code;
        const char *type_name;
        uint32_t upart_type;
        const char *fs_label;
    };
    // parted's names of its entries (free space has none) and what each one holds.
    auto want_for = [](const ManifestLine &l) -> Want {
        if (l.kind == "free")
            return {4, "Free", UP_UNK, ""};
        if (l.what == "Apple")
            return {6, "partition_map", UP_UNK, ""};
        if (l.what == "hfsvol")
            return {175, "HFS", UP_HFS, "MACVOL"};
        if (l.what == "fatvol")
            return {13, "DOS_FAT_32", UP_FAT32, "MACFAT"};
        if (l.what == "swap")
            return {130, "Swap", UP_UNK, ""};
        return {131, "Linux", UP_EXT4, "MACLINUX"};
    };
    const std::vector<ManifestLine> lines = manifest("table-mac");
    size_t parts = 0;
    // Rows of other kinds (such as "whole") are skipped. Each remaining row must have a record at
    // its first sector, sized sectors times 512.
    for (const ManifestLine &l : lines) {
        if (l.kind != "part" && l.kind != "free")
            continue;
        parts++;
        const part_rec_t *p = at_sector(list, l.first);
        ASSERT_NE(nullptr, p) << l.kind << " " << l.first;
        const Want w = want_for(l);
        EXPECT_EQ(w.code, p->part_type_mac) << l.what;
        EXPECT_STREQ(w.type_name, arch_mac.type_name(p)) << l.what;
        EXPECT_EQ(l.sectors * 512, p->part_size) << l.what;
        EXPECT_EQ(w.upart_type, p->upart_type) << l.what;
        EXPECT_STREQ(w.fs_label, p->fs_label) << l.what;
        EXPECT_STREQ("", p->part_label) << l.what; // the map's names are not kept
        EXPECT_EQ(STATUS_PRIM, p->status) << l.what;
    }
    // The manifest has seven part and free rows, and the list has exactly as many records. So the
    // reader adds no record beyond the manifest's entries.
    EXPECT_EQ(7u, parts);
    EXPECT_EQ(parts, count(list));
    // The first entry is the map's own, in block 1.
    EXPECT_EQ(1u, list->part->order);
    free_partition_list(list);
    disk->clean(disk);
}

// A map of 512-byte blocks: block 0 (driver descriptor) and the entries from block 1.
struct MacEntry {
    uint32_t count;
    uint32_t start;
    uint32_t blocks;
    std::string type;
    std::string name;
};

// Lays out one 512-byte entry. The signature goes at byte 0; count, start and blocks are stored
// big-endian at 4, 8 and 12; name and type go at 16 and 48. Name and type are cut to 32 bytes, and
// a 32-byte text has no terminator. For example, be32(4, 3) writes 00 00 00 03 into bytes 4 to 7.
// The entry is written at byte block*512.
void put_mac_entry(disk_dev_t *disk, uint64_t block, const MacEntry &e, const char *signature = "PM")
{
    uint8_t b[512] = {};
    memcpy(b, signature, 2);
    auto be32 = [&](uint32_t off, uint32_t v) {
        for (int i = 0; i < 4; i++)
            b[off + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    be32(4, e.count);
    be32(8, e.start);
    be32(12, e.blocks);
    memcpy(b + 16, e.name.data(), std::min<size_t>(e.name.size(), 32));
    memcpy(b + 48, e.type.data(), std::min<size_t>(e.type.size(), 32));
    testsupport::writable_disk_put(disk, block * 512, b, sizeof(b));
}

// Writes only the two signature bytes of block 0; the rest of block 0 stays zero.
void put_ddm(disk_dev_t *disk)
{
    testsupport::writable_disk_put(disk, 0, "ER", 2);
}

TEST(MacTable, TypeTextsAndNamesWithinTheirFields)
{
    const std::string full(32, 'A'); // no terminator inside the field
    struct {
        std::string type;
        std::string name;
        uint32_t code;
    } cases[] = {
        {"Apple_HFS", "", 175},          {"Apple_HFSX", "", 8},          {"Apple_Driver", "", 10},
        {"Apple_Driver43", "", 1},       {"Apple_Scratch", "", 130},     {"Apple_UNIX_SVR2", "Swap", 130},
        {"Apple_UNIX_SVR2", "swap", 130}, {"Apple_UNIX_SVR2", "swapfile", 131}, {"Apple_UNIX_SVR2", full, 131},
        {"Apple_Bootstrap", "", 9},      {"DOS_FAT_32", "", 13},         {full, full, 8},
        {"", "", 8},
    };
    // Each case gets a fresh 1 MiB disk with one entry: count 1, start 64, 8 blocks. The Swap,
    // swap and swapfile rows show that the name must match as a whole word, but in either case.
    // has_known_type must be 0 exactly when the code is 8. That covers Apple_HFSX as well as the
    // empty type and the unterminated 32-byte type.
    for (auto &c : cases) {
        disk_dev_t *disk = testsupport::writable_disk_new(1 << 20);
        put_ddm(disk);
        put_mac_entry(disk, 1, {1, 64, 8, c.type, c.name});
        disk->arch = &arch_mac;
        part_node_t *list = arch_mac.read_part(disk, 0, 0);
        ASSERT_EQ(1u, count(list)) << c.type;
        EXPECT_EQ(c.code, list->part->part_type_mac) << c.type << "/" << c.name;
        EXPECT_EQ(c.code != 8 ? 1 : 0, arch_mac.has_known_type(list->part)) << c.type;
        free_partition_list(list);
        disk->clean(disk);
    }
}

// The walk ends at block 1's entry count, at the first block that is no entry, at the
// disk's end and after 65,535 entries, and reads nothing more.
TEST(MacTable, MapWalkIsBounded)
{
    // In each case, declared is the count written into every entry, and pm_blocks is how many
    // entries are written from block 1. ddm says whether block 0 gets its signature. entries is
    // the expected list length, and screen is a message that must appear, or nullptr.
    struct {
        const char *what;
        uint64_t disk_size;
        uint32_t declared;
        uint32_t pm_blocks;
        bool ddm;
        size_t entries;
        const char *screen;
    } cases[] = {
        {"block 1 says 3, block 4 is an entry too", 1 << 20, 3, 4, true, 3, nullptr},
        {"block 0 without ER", 1 << 20, 2, 2, false, 2, "Bad MAC partition, invalid block0 signature"},
        {"block 1 says 5, block 3 is no entry", 1 << 20, 5, 2, true, 2, "read_part_mac: bad DPME signature"},
        {"count 0xFFFFFFFF to the disk's end", 64 << 10, 0xFFFFFFFF, 127, true, 127, nullptr},
        {"count 0xFFFFFFFF past the cap", 40 << 20, 0xFFFFFFFF, 70000, true, 65535, nullptr},
    };
    // Case by case: a 64 KiB disk has 128 blocks, so blocks 1 to 127 are the whole map. The 40 MiB
    // disk holds 70,000 entries, yet only 65,535 are listed. A block 0 without its signature still
    // yields the entries, plus a message.
    for (auto &c : cases) {
        disk_dev_t *disk = testsupport::writable_disk_new(c.disk_size);
        if (c.ddm)
            put_ddm(disk);
        // Starts fall as blocks rise, so every entry goes to the list's head.
        for (uint32_t i = 1; i <= c.pm_blocks; i++)
            put_mac_entry(disk, i, {c.declared, 200000 - i, 1, "Apple_Free", ""});
        // Stats are reset after the writes so only read_part's reads are counted. The limit of
        // entries + 2 leaves room for block 0 and one block beyond the last entry.
        testsupport::writable_disk_reset_stats(disk);
        disk->arch = &arch_mac;
        part_node_t *list = arch_mac.read_part(disk, 0, 0);
        EXPECT_EQ(c.entries, count(list)) << c.what;
        const testsupport::writable_disk_stats_t &stats = testsupport::writable_disk_stats(disk);
        EXPECT_LE(stats.reads, c.entries + 2) << c.what;
        EXPECT_EQ(0u, stats.past_end) << c.what;
        if (c.screen != nullptr) {
            EXPECT_NE(std::string::npos, testsupport::screen_text().find(c.screen)) << c.what;
        }
        free_partition_list(list);
        disk->clean(disk);
    }
}

// A full map lists every entry once in ascending order, whichever way its starts run:
// rising starts (each entry after all the others) as falling ones. How long that takes
// is measured in bench_detect.
TEST(MacTable, FullMapInEitherOrder)
{
    // 65,535 is the cap from MapWalkIsBounded, so the whole map is read. A 32 MiB disk has 65,536
    // blocks, enough for block 0 and every entry. With rising starts, position n holds block n+1.
    // With falling starts it holds block 65535-n; for example, n 0 is block 65535, starting at
    // 200000-65535 = 134465.
    const uint32_t entries = 65535;
    for (bool rising : {true, false}) {
        SCOPED_TRACE(rising ? "rising" : "falling");
        disk_dev_t *disk = testsupport::writable_disk_new(32 << 20);
        put_ddm(disk);
        for (uint32_t i = 1; i <= entries; i++)
            put_mac_entry(disk, i, {entries, rising ? 70000 + i : 200000 - i, 1, "Apple_Free", ""});
        disk->arch = &arch_mac;
        part_node_t *list = arch_mac.read_part(disk, 0, 0);
        uint32_t n = 0;
        for (const part_node_t *node = list; node != nullptr; node = node->next, n++) {
            const uint32_t block = rising ? n + 1 : entries - n;
            // The check breaks at the first mismatch, so a wrong order reports one failure instead
            // of thousands.
            if (node->part->order != block || node->part->part_offset != (rising ? 70000 + block : 200000 - block) * 512ull) {
                ADD_FAILURE() << "entry " << n << " is block " << node->part->order;
                break;
            }
        }
        EXPECT_EQ(entries, n);
        free_partition_list(list);
        disk->clean(disk);
    }
}

// A block 0 signature with no entry after it gives no list. So does a disk whose reads all fail.
TEST(MacTable, NoMapNoTable)
{
    disk_dev_t *blank = testsupport::writable_disk_new(1 << 20);
    put_ddm(blank);
    blank->arch = &arch_mac;
    EXPECT_EQ(nullptr, arch_mac.read_part(blank, 0, 0));
    blank->clean(blank);
    disk_dev_t *unreadable = testsupport::failing_disk_new(1 << 20);
    unreadable->arch = &arch_mac;
    EXPECT_EQ(nullptr, arch_mac.read_part(unreadable, 0, 0));
    unreadable->clean(unreadable);
}

// ---- Sun -------------------------------------------------------------------------------

TEST(SunTable, SfdiskDiskWithItsVolumes)
{
    disk_dev_t *disk = testsupport::file_disk_new(testsupport::fixture_image_file("table-sun"));
    ASSERT_NE(nullptr, disk);
    disk->arch = &arch_sun;
    part_node_t *list = arch_sun.read_part(disk, 0, 0);
    const std::vector<ManifestLine> lines = manifest("table-sun");
    size_t parts = 0;
    for (const ManifestLine &l : lines) {
        const part_rec_t *p = at_sector(list, l.first);
        if (l.kind == "whole") {
            // The whole-disk slot is never listed by the reader.
            EXPECT_EQ(nullptr, p);
            continue;
        }
        parts++;
        ASSERT_NE(nullptr, p) << l.first;
        // The manifest's what field holds the tag in hex; for example, "83" gives 0x83.
        const uint32_t tag = static_cast<uint32_t>(std::stoul(l.what, nullptr, 16));
        EXPECT_EQ(tag, p->part_type_sun);
        EXPECT_EQ(l.number - 1, p->order); // slots count from 0
        EXPECT_EQ(l.sectors * 512, p->part_size);
        // Every tag other than 0x83 is expected to be the swap one.
        EXPECT_EQ(tag == 0x83 ? UP_EXT4 : UP_LINSWAP2, p->upart_type) << l.what;
        EXPECT_STREQ(tag == 0x83 ? "SUNLINUX" : "", p->fs_label) << l.what; // swap keeps no label here
        EXPECT_STREQ(tag == 0x83 ? "Linux native" : "Linux swap", arch_sun.type_name(p));
    }
    EXPECT_EQ(2u, parts);
    EXPECT_EQ(parts, count(list));

    // Numbering skips 2, which the added whole-disk record takes.
    list = arch_sun.init_part_order(disk, list);
    ASSERT_EQ(3u, count(list));
    EXPECT_EQ(0u, list->part->part_offset);
    EXPECT_EQ(disk->disk_size, list->part->part_size);
    EXPECT_EQ(5u, list->part->part_type_sun);
    EXPECT_EQ(2u, list->part->order);
    EXPECT_STREQ("Whole disk", arch_sun.type_name(list->part));
    EXPECT_EQ(0u, list->next->part->order);
    EXPECT_EQ(1u, list->next->next->part->order);

    // The label's geometry is read straight from sector 0 and must give 255 heads and 63 sectors.
    uint8_t sector0[512];
    ASSERT_EQ(512, disk->pread(disk, sector0, 512, 0));
    part_geometry_t geometry = {};
    EXPECT_EQ(0, arch_sun.geometry_from_sector0(sector0, 0, &geometry));
    EXPECT_EQ(255u, geometry.heads_per_cylinder);
    EXPECT_EQ(63u, geometry.sectors_per_head);
    free_partition_list(list);
    disk->clean(disk);
}

// One label slot: its tag, its starting cylinder, and its length in sectors.
struct SunSlot {
    uint8_t tag;
    uint32_t cylinder;
    uint32_t sectors;
};

// Heads and sectors per track go big-endian at bytes 436 and 438. Slot i's tag goes at byte
// 143+4i. Its cylinder and length go big-endian at 444+8i and 448+8i. At most 8 slots are written,
// and bytes 508 to 509 get DA BE.
void put_sun_label(disk_dev_t *disk, uint16_t heads, uint16_t sectors, const std::vector<SunSlot> &slots)
{
    uint8_t s[512] = {};
    s[436] = static_cast<uint8_t>(heads >> 8);
    s[437] = static_cast<uint8_t>(heads);
    s[438] = static_cast<uint8_t>(sectors >> 8);
    s[439] = static_cast<uint8_t>(sectors);
    for (size_t i = 0; i < slots.size() && i < 8; i++) {
        s[143 + 4 * i] = slots[i].tag;
        for (int b = 0; b < 4; b++) {
            s[444 + 8 * i + b] = static_cast<uint8_t>(slots[i].cylinder >> (24 - 8 * b));
            s[448 + 8 * i + b] = static_cast<uint8_t>(slots[i].sectors >> (24 - 8 * b));
        }
    }
    s[508] = 0xDA;
    s[509] = 0xBE;
    testsupport::writable_disk_put(disk, 0, s, sizeof(s));
}

// Offsets in 64 bits: a slot at cylinder 100000 of a 255-head, 63-sector disk lies far
// past 4 GiB. Empty, untagged and whole-disk slots are no partitions; a start that
// does not fit in 64 bits is none either.
TEST(SunTable, HandBuiltLabels)
{
    // The disk is 1 TiB. Slot 0 starts at 100000 × 255 × 63 = 1,606,500,000 sectors, which is
    // 822,528,000,000 bytes, still inside the disk. Slot 1 (tag 0x05), slot 2 (tag 0) and slot 3
    // (length 0) give no record. Slot 4, at cylinder 1 (16065 sectors), has the lowest offset, so
    // it heads the list.
    disk_dev_t *disk = testsupport::writable_disk_new(1ull << 40);
    put_sun_label(disk, 255, 63,
                  {{0x83, 100000, 2000000}, {0x05, 0, 1000}, {0x00, 5, 10}, {0x82, 7, 0}, {0x07, 1, 16065}});
    disk->arch = &arch_sun;
    part_node_t *list = arch_sun.read_part(disk, 0, 0);
    ASSERT_EQ(2u, count(list));
    EXPECT_EQ(4u, list->part->order);
    EXPECT_EQ(16065ull * 512, list->part->part_offset);
    EXPECT_STREQ("SunOS var", arch_sun.type_name(list->part));
    const part_rec_t *far = list->next->part;
    EXPECT_EQ(0u, far->order);
    EXPECT_EQ(100000ull * 255 * 63 * 512, far->part_offset);
    EXPECT_GT(far->part_offset, 4ull << 30);
    EXPECT_EQ(2000000ull * 512, far->part_size);
    free_partition_list(list);

    // The sectors here are 4096 bytes. Slot 0's start, 0xFFFFFFFF cylinders of 0xFFFF × 0xFFFF
    // sectors, overflows 64 bits and is dropped. Slot 1 at cylinder 1 is kept even though it lies
    // far past this 1 MiB disk.
    disk_dev_t *wide = testsupport::writable_disk_new(1 << 20, 4096);
    put_sun_label(wide, 0xFFFF, 0xFFFF, {{0x83, 0xFFFFFFFF, 8}, {0x83, 1, 0xFFFFFFFF}});
    wide->arch = &arch_sun;
    list = arch_sun.read_part(wide, 0, 0);
    ASSERT_EQ(1u, count(list));
    EXPECT_EQ(0xFFFFull * 0xFFFF * 4096, list->part->part_offset);
    EXPECT_EQ(0xFFFFFFFFull * 4096, list->part->part_size);
    free_partition_list(list);
    wide->clean(wide);

    // Zeroing the two magic bytes makes the same label unreadable.
    testsupport::writable_disk_put(disk, 508, "\0\0", 2);
    EXPECT_EQ(nullptr, arch_sun.read_part(disk, 0, 0));
    EXPECT_NE(std::string::npos, testsupport::screen_text().find("Bad SUN partition"));
    disk->clean(disk);
}

} // namespace
