// The XBox layout and the Humax table, hand-built: neither has a tool that writes it.
#include "file_recovery/partition/fs_types.h"
#include "file_recovery/partition/part_list.h"
#include "file_recovery/tables/part_tables.h"
#include "support/fixtures.h"
#include "support/log_capture.h"
#include "support/mem_disk.h"
#include "support/test_disks.h"
#include "support/writable_disk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Follows the next links to the end, so a null list counts as 0.
size_t count(const part_node_t *list)
{
    size_t n = 0;
    for (; list != nullptr; list = list->next)
        n++;
    return n;
}

// Byte offsets where the XBox test expects each partition to begin, in order. The tests index this
// table by a record's position in the list, so the first record listed must start at 0x80000.
const uint64_t g_starts[] = {0x80000, 0x2EE80000, 0x5DC80000, 0x8CA80000, 0xABE80000};

// With fatx set, FATX is written at each expected start that lies inside the disk. A 1 GiB disk
// (0x40000000) therefore gets the mark at the first two starts only.
disk_dev_t *xbox_disk(uint64_t size, bool fatx)
{
    disk_dev_t *disk = testsupport::writable_disk_new(size);
    testsupport::writable_disk_put(disk, 1536, "BRFR", 4);
    if (fatx)
        for (uint64_t start : g_starts)
            if (start < size)
                testsupport::writable_disk_put(disk, start, "FATX", 4);
    disk->arch = &arch_xbox;
    return disk;
}

// A 1 GiB disk holds the first two partitions (the third would start past its end), the
// second up to the disk's end; 6 GiB hold all five.
TEST(XBoxTable, FixedStartsUpToTheDiskEnd)
{
    struct {
        uint64_t size;
        size_t parts;
    } cases[] = {{1ull << 30, 2}, {6ull << 30, 5}, {0x80000, 0}};
    for (auto &c : cases) {
        disk_dev_t *disk = xbox_disk(c.size, true);
        part_node_t *list = arch_xbox.read_part(disk, 0, 0);
        EXPECT_EQ(c.parts, count(list)) << c.size;
        uint32_t i = 0;
        for (const part_node_t *n = list; n != nullptr; n = n->next, i++) {
            const part_rec_t *p = n->part;
            EXPECT_EQ(g_starts[i], p->part_offset);
            // Each partition runs to the next start, and the last one listed runs to the disk's
            // end. On 1 GiB the second spans 0x40000000 - 0x2EE80000 = 0x11180000 bytes.
            const uint64_t end = i + 1 < c.parts ? g_starts[i + 1] : c.size;
            EXPECT_EQ(end - g_starts[i], p->part_size) << i;
            EXPECT_EQ(i + 1, p->order);
            EXPECT_EQ(1u, p->part_type_xbox);
            EXPECT_EQ(UP_FATX, p->upart_type);
            EXPECT_STREQ("FATX", arch_xbox.type_name(p));
            EXPECT_EQ(STATUS_PRIM, p->status);
        }
        free_partition_list(list);
        disk->clean(disk);
    }
}

TEST(XBoxTable, SignatureAndSuperblocks)
{
    disk_dev_t *disk = xbox_disk(1ull << 30, false);
    part_node_t *list = arch_xbox.read_part(disk, 0, 0);
    ASSERT_EQ(2u, count(list)); // listed all the same, unrecognised
    EXPECT_EQ(UP_UNK, list->part->upart_type);
    EXPECT_NE(std::string::npos, testsupport::screen_text().find("Invalid FATX signature"));
    free_partition_list(list);
    // Overwriting the disk signature makes the reader refuse the whole layout and return no list,
    // not an unrecognised one.
    testsupport::writable_disk_put(disk, 1536, "BRFX", 4);
    EXPECT_EQ(nullptr, arch_xbox.read_part(disk, 0, 0));
    EXPECT_NE(std::string::npos, testsupport::screen_text().find("Bad XBOX partition, invalid signature"));
    disk->clean(disk);

    // A zeroed record names type 0 "Unknown", while type 2 gets no name at all (null).
    part_rec_t p = {};
    p.part_type_xbox = 0;
    EXPECT_STREQ("Unknown", arch_xbox.type_name(&p));
    EXPECT_EQ(0, arch_xbox.has_known_type(&p));
    p.part_type_xbox = 2;
    EXPECT_EQ(nullptr, arch_xbox.type_name(&p));
}

// ---- Humax -----------------------------------------------------------------------------

struct HumaxEntry {
    uint32_t start;
    uint32_t size;
};

// Sector 0 as the disk holds it: the table is built in its read order, then every
// 32-bit word is stored with its bytes reversed; the signature is AA 55 at 508 as
// stored.
std::vector<uint8_t> humax_sector(const std::vector<HumaxEntry> &entries)
{
    // s is the sector in the reader's order. Each entry takes 16 bytes from offset 448, so entry
    // k's fields start at 448 + 16k.
    std::vector<uint8_t> s(512);
    for (size_t k = 0; k < entries.size(); k++) {
        const uint32_t b = 448 + 16 * static_cast<uint32_t>(k);
        // Spreads v big-end first over four given positions. Each field's two 16-bit halves sit
        // six bytes apart, with the bytes inside each half swapped.
        auto put = [&](uint32_t v, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3) {
            s[a0] = static_cast<uint8_t>(v >> 24);
            s[a1] = static_cast<uint8_t>(v >> 16);
            s[a2] = static_cast<uint8_t>(v >> 8);
            s[a3] = static_cast<uint8_t>(v);
        };
        put(entries[k].size, b + 1, b, b + 7, b + 6);
        put(entries[k].start, b + 9, b + 8, b + 15, b + 14);
    }
    // Reverses every 4-byte word, so s[0..3] is stored as raw[3..0]. For example, s[449], the top
    // byte of entry 0's size, lands at raw[450].
    std::vector<uint8_t> raw(512);
    for (size_t i = 0; i < 512; i += 4)
        for (size_t j = 0; j < 4; j++)
            raw[i + 3 - j] = s[i + j];
    raw[508] = 0xAA;
    raw[509] = 0x55;
    return raw;
}

TEST(HumaxTable, EntriesInTheirByteOrder)
{
    struct {
        uint32_t sector_size;
    } cases[] = {{512}, {4096}};
    for (auto &c : cases) {
        // The third entry's start plus size is 0xFEDCBA98 + 0x01234567 = 0xFFFFFFFF sectors. At
        // 4096-byte sectors it therefore ends one sector short of the 1 << 44 disk end.
        disk_dev_t *disk = testsupport::writable_disk_new(1ull << 44, c.sector_size);
        // The all-zero second entry is not listed, so the third keeps order 3.
        const std::vector<uint8_t> raw = humax_sector({{2048, 0x00100000}, {0, 0}, {0xFEDCBA98, 0x01234567}});
        testsupport::writable_disk_put(disk, 0, raw.data(), raw.size());
        disk->arch = &arch_humax;
        part_node_t *list = arch_humax.read_part(disk, 0, 0);
        ASSERT_EQ(2u, count(list));
        const part_rec_t *a = list->part, *b = list->next->part;
        EXPECT_EQ(1u, a->order);
        EXPECT_EQ(2048ull * c.sector_size, a->part_offset);
        EXPECT_EQ(0x00100000ull * c.sector_size, a->part_size);
        EXPECT_EQ(3u, b->order);
        EXPECT_EQ(0xFEDCBA98ull * c.sector_size, b->part_offset);
        EXPECT_EQ(0x01234567ull * c.sector_size, b->part_size);
        for (const part_rec_t *p : {a, b}) {
            EXPECT_EQ(1u, p->part_type_humax);
            EXPECT_STREQ("Partition", arch_humax.type_name(p));
            EXPECT_EQ(STATUS_PRIM, p->status);
        }
        // Renumbering closes the gap left by the empty slot, counting from 0.
        list = arch_humax.init_part_order(disk, list);
        EXPECT_EQ(0u, list->part->order);
        EXPECT_EQ(1u, list->next->part->order);
        free_partition_list(list);
        disk->clean(disk);
    }
}

// An ordinary boot sector (00 00 55 AA at 508) is no Humax table: reversed, its end mark
// would read as the signature. The sfdisk disk is Intel's.
TEST(HumaxTable, OrdinaryMbrIsNotHumax)
{
    disk_dev_t *disk = testsupport::file_disk_new(testsupport::fixture_image_file("part-mbr"));
    disk->arch = &arch_humax;
    EXPECT_EQ(nullptr, arch_humax.read_part(disk, 0, 0));
    EXPECT_NE(std::string::npos, testsupport::screen_text().find("Bad HUMAX partition"));
    // The same image read as an Intel table does give a list, so the refusal comes from the Humax
    // reader and not from a bad image.
    disk->arch = &arch_i386;
    part_node_t *list = arch_i386.read_part(disk, 0, 0);
    EXPECT_NE(nullptr, list);
    free_partition_list(list);
    disk->clean(disk);
}

TEST(HumaxTable, StructureAllowsFourPrimaries)
{
    part_node_t *list = nullptr;
    // Six records at 1000, 2000, … 6000, each 500 bytes long, so none overlap. The last two are
    // deleted, which leaves four primaries.
    for (uint32_t i = 0; i < 6; i++) {
        part_rec_t *p = new_partition(&arch_humax);
        p->part_offset = (i + 1) * 1000ull;
        p->part_size = 500;
        p->status = i < 4 ? STATUS_PRIM : STATUS_DELETED;
        list = insert_partition_or_free(list, p);
    }
    EXPECT_EQ(0, arch_humax.test_structure(list));
    list->part->part_size = 1500; // overlaps the next one
    EXPECT_EQ(1, arch_humax.test_structure(list));
    // The size is restored first, so the next failure can come only from the count of primaries.
    list->part->part_size = 500;
    list->next->next->next->next->part->status = STATUS_PRIM;
    EXPECT_EQ(1, arch_humax.test_structure(list)); // five primaries
    free_partition_list(list);
}

} // namespace
