// The tables' editing road on a writable memory disk: what the Intel and GPT writers
// write reads back as written and is what the real partitioners (sfdisk, sgdisk) see;
// read-only runs and refused writes change nothing and say so; erasing and the boot
// code; the Intel structure rules, rebuild and status cycle.
#include "file_recovery/partition/fs_types.h"
#include "file_recovery/partition/part_list.h"
#include "file_recovery/partition/part_predicates.h"
#include "file_recovery/tables/part_tables.h"
#include "file_recovery/tables/table_gpt.h"
#include "file_recovery/tables/table_i386.h"
#include "support/fixtures.h"
#include "table_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

using tabletest::intel_rows;
using testsupport::writable_disk_bytes;
using testsupport::writable_disk_stats;

namespace {

// This is 1,048,576 bytes.
constexpr uint64_t MiB = 1 << 20;

// Builds an Intel record from 512-byte sectors; for example, first 2048 gives part_offset 1048576.
part_rec_t *intel(uint8_t type, uint32_t status, uint32_t order, uint64_t first, uint64_t sectors)
{
    part_rec_t *p = new_partition(&arch_i386);
    p->part_type_i386 = type;
    p->status = status;
    p->order = order;
    p->part_offset = first * 512;
    p->part_size = sectors * 512;
    return p;
}

// The final order comes from insert_partition_sorted, not from the argument order; the merged flag
// is ignored.
part_node_t *list_of(std::initializer_list<part_rec_t *> records)
{
    part_node_t *list = nullptr;
    for (part_rec_t *p : records) {
        int merged;
        list = insert_partition_sorted(list, p, 0, &merged);
    }
    return list;
}

// Two primaries, the extended partition and three logicals (FAT32, Linux, NTFS).
part_node_t *intel_layout()
{
    // The extended partition runs from sector 26624 to 67583 and holds the three logicals.
    return list_of({intel(0x0C, STATUS_PRIM_BOOT, 1, 2048, 16384), intel(0x83, STATUS_PRIM, 2, 18432, 8192),
                    intel(0x05, STATUS_EXT, 3, 26624, 40960), intel(0x07, STATUS_LOG, 5, 28672, 8192),
                    intel(0x07, STATUS_LOG, 6, 38912, 8192), intel(0x83, STATUS_LOG, 7, 49152, 8192)});
}

// Runs the command with stderr merged into the output. The result is empty if popen fails, and the
// output is returned whatever the exit status.
std::string run(const std::string &command)
{
    std::string out;
    FILE *f = popen((command + " 2>&1").c_str(), "r");
    if (f == nullptr)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        out.append(buf, n);
    pclose(f);
    return out;
}

TEST(TableWriters, IntelTableReadsBackAndSfdiskAgrees)
{
    disk_dev_t *disk = testsupport::writable_disk_new(64 * MiB);
    disk->arch = &arch_i386;
    part_node_t *list = intel_layout();
    ASSERT_EQ(0, arch_i386.write_part(disk, list, 0, 0));
    free_partition_list(list);
    EXPECT_EQ(1u, writable_disk_stats(disk).syncs);

    // Each chain sector in the track before its logical partition, linked from the one
    // before it.
    part_node_t *back = arch_i386.read_part(disk, 0, 0);
    EXPECT_EQ((std::vector<std::string>{"1 * 0C 2048+16384", "2 P 83 18432+8192", "3 E 05 26624+40960",
                                        "5 L 07 28672+8192", "6 X 05 38808+8296", "6 L 07 38912+8192",
                                        "7 X 05 49077+8267", "7 L 83 49152+8192"}),
              intel_rows(disk, back));
    for (const part_node_t *n = back; n != nullptr; n = n->next)
        EXPECT_EQ(0u, n->part->entry_error) << tabletest::row(disk, n->part, n->part->part_type_i386);
    free_partition_list(back);
    // A fresh sector 0 gets our boot code.
    EXPECT_EQ(std::vector<uint8_t>(i386_boot_code, i386_boot_code + I386_BOOT_CODE_SIZE),
              writable_disk_bytes(disk, 0, I386_BOOT_CODE_SIZE));

    const std::string image = testsupport::scratch_dir("intel_writer") + "/disk.img";
    ASSERT_TRUE(testsupport::writable_disk_save(disk, image));
    // sfdisk reads the saved image directly.
    const std::string json = run("sfdisk --json " + image);
    std::vector<std::string> parts;
    // The captures are the node's trailing digits, start, size, type and, if present, the bootable
    // flag.
    const std::regex row(R"re("node":\s*"[^"]*?(\d+)",\s*"start":\s*(\d+),\s*"size":\s*(\d+),\s*"type":\s*"(\w+)"(,\s*"bootable":\s*true)?)re");
    for (auto it = std::sregex_iterator(json.begin(), json.end(), row); it != std::sregex_iterator(); ++it)
        parts.push_back((*it)[1].str() + " " + (*it)[2].str() + "+" + (*it)[3].str() + " " + (*it)[4].str() +
                        ((*it)[5].matched ? " boot" : ""));
    // sfdisk prints type codes in lower-case hex without a leading zero, and lists no chain
    // sectors.
    EXPECT_EQ((std::vector<std::string>{"1 2048+16384 c boot", "2 18432+8192 83", "3 26624+40960 5", "5 28672+8192 7",
                                        "6 38912+8192 7", "7 49152+8192 83"}),
              parts)
        << json;
    disk->clean(disk);
}

TEST(TableWriters, GptTableReadsBackAndSgdiskVerifiesIt)
{
    for (uint32_t ss : {512u, 4096u}) {
        disk_dev_t *disk = testsupport::writable_disk_new(64 * MiB, ss);
        disk->arch = &arch_gpt;
        const guid_t basic = {{0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44, 0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99,
                               0xC7}};
        const char *labels[] = {"DATA1", "caf\xC3\xA9", "third"};
        part_node_t *list = nullptr;
        for (uint32_t i = 0; i < 3; i++) {
            part_rec_t *p = new_partition(&arch_gpt);
            p->part_type_gpt = basic;
            for (int b = 0; b < 16; b++)
                p->part_guid.bytes[b] = static_cast<uint8_t>(0x40 + 16 * i + b);
            // The partitions start at 1, 9 and 17 MiB, each 8 MiB long.
            p->part_offset = (1 + 8 * i) * MiB;
            p->part_size = 8 * MiB;
            p->order = i + 1;
            p->status = STATUS_PRIM;
            snprintf(p->part_label, sizeof(p->part_label), "%s", labels[i]);
            int merged;
            list = insert_partition_sorted(list, p, 0, &merged);
        }
        ASSERT_EQ(0, arch_gpt.write_part(disk, list, 0, 0)) << ss;

        part_node_t *back = arch_gpt.read_part(disk, 0, 0);
        const part_node_t *a = list;
        const part_node_t *b = back;
        // Both lists are walked in lockstep, and both must run out together.
        for (; a != nullptr && b != nullptr; a = a->next, b = b->next) {
            EXPECT_EQ(a->part->part_offset, b->part->part_offset);
            EXPECT_EQ(a->part->part_size, b->part->part_size);
            EXPECT_EQ(a->part->order, b->part->order);
            EXPECT_EQ(0, guid_compare(&a->part->part_type_gpt, &b->part->part_type_gpt));
            EXPECT_EQ(0, guid_compare(&a->part->part_guid, &b->part->part_guid));
            EXPECT_STREQ(a->part->part_label, b->part->part_label);
        }
        EXPECT_TRUE(a == nullptr && b == nullptr) << ss;
        free_partition_list(back);
        free_partition_list(list);

        // The protective MBR: one 0xEE entry from LBA 1 to the end.
        part_node_t *mbr = arch_i386.read_part(disk, 0, 0);
        // The entry ends at the last sector: 131071 sectors at 512 bytes, 16383 at 4096.
        EXPECT_EQ(std::vector<std::string>{"1 P EE 1+" + std::to_string(64 * MiB / ss - 1)}, intel_rows(disk, mbr));
        free_partition_list(mbr);

        const std::string image = testsupport::scratch_dir("gpt_writer") + "/disk.img";
        ASSERT_TRUE(testsupport::writable_disk_save(disk, image));
        std::string verify;
        if (ss == 512) {
            verify = run("sgdisk -v " + image);
        } else {
            // sgdisk takes the sector size from the device: a loop device of 4096-byte
            // sectors where the machine lets us make one.
            const std::string loop = run("losetup -f --show -b 4096 " + image);
            // When no loop device can be made, that sector size is skipped without failing.
            if (loop.rfind("/dev/", 0) != 0) {
                disk->clean(disk);
                continue;
            }
            const std::string device = loop.substr(0, loop.find('\n'));
            verify = run("sgdisk -v " + device);
            // The loop device is detached once sgdisk has run.
            run("losetup -d " + device);
        }
        EXPECT_NE(std::string::npos, verify.find("No problems found")) << ss << "\n" << verify;
        disk->clean(disk);
    }
}

// ro=1 writes nothing; refused writes (a volume opened read-only) give 1; a disk too
// small for two GPT arrays is not written at all.
TEST(TableWriters, ReadOnlyRefusedAndTooSmall)
{
    disk_dev_t *disk = testsupport::writable_disk_new(64 * MiB);
    part_node_t *list = intel_layout();
    // With ro set, both writers return 0 and nothing reaches the disk.
    EXPECT_EQ(0, write_part_i386(disk, list, 1, 2));
    EXPECT_EQ(0, write_part_gpt(disk, list, 1, 0));
    EXPECT_EQ(0u, writable_disk_stats(disk).writes);

    // From here on every write is refused. Each writer, the boot code and erasing then return 1,
    // and the first 4096 bytes stay zero.
    testsupport::writable_disk_refuse_writes(disk);
    EXPECT_EQ(1, arch_i386.write_part(disk, list, 0, 0));
    EXPECT_EQ(1, arch_gpt.write_part(disk, list, 0, 0));
    EXPECT_EQ(1, arch_i386.write_boot_code(disk));
    EXPECT_EQ(1, arch_i386.erase_table(disk));
    EXPECT_EQ(std::vector<uint8_t>(4096), writable_disk_bytes(disk, 0, 4096));
    disk->clean(disk);

    // Sizes of 16384, 33792 and 34304 bytes are each refused with 1 before any write.
    for (uint64_t size : {uint64_t{16384}, uint64_t{33 * 1024}, uint64_t{67 * 512}}) {
        disk_dev_t *small = testsupport::writable_disk_new(size);
        EXPECT_EQ(1, write_part_gpt(small, list, 0, 0)) << size;
        EXPECT_EQ(0u, writable_disk_stats(small).writes) << size;
        small->clean(small);
    }
    free_partition_list(list);
}

TEST(TableWriters, EraseAndBootCode)
{
    disk_dev_t *disk = testsupport::writable_disk_new(64 * MiB);
    part_node_t *list = intel_layout();
    ASSERT_EQ(0, write_part_i386(disk, list, 0, 0));
    free_partition_list(list);
    // The boot code is overwritten with 0xC3 bytes, and the two signatures are added, so both
    // calls below have something to change.
    std::vector<uint8_t> code(I386_BOOT_CODE_SIZE, 0xC3);
    testsupport::writable_disk_put(disk, 0, code.data(), code.size());
    testsupport::writable_disk_put(disk, 1536, "BRFR", 4);
    testsupport::writable_disk_put(disk, 512, "EFI PART", 8);

    // The boot code goes in; the table stays.
    const std::vector<uint8_t> entries = writable_disk_bytes(disk, 446, 66);
    ASSERT_EQ(0, arch_i386.write_boot_code(disk));
    EXPECT_EQ(std::vector<uint8_t>(i386_boot_code, i386_boot_code + I386_BOOT_CODE_SIZE),
              writable_disk_bytes(disk, 0, I386_BOOT_CODE_SIZE));
    EXPECT_EQ(entries, writable_disk_bytes(disk, 446, 66));

    // Erasing clears the entries and the XBox and GPT signatures, and keeps the rest.
    ASSERT_EQ(0, arch_i386.erase_table(disk));
    EXPECT_EQ(std::vector<uint8_t>(64), writable_disk_bytes(disk, 446, 64));
    EXPECT_EQ((std::vector<uint8_t>{0x55, 0xAA}), writable_disk_bytes(disk, 510, 2));
    EXPECT_EQ(std::vector<uint8_t>(4), writable_disk_bytes(disk, 1536, 4));
    EXPECT_EQ(std::vector<uint8_t>(8), writable_disk_bytes(disk, 512, 8));
    EXPECT_EQ(std::vector<uint8_t>(i386_boot_code, i386_boot_code + I386_BOOT_CODE_SIZE),
              writable_disk_bytes(disk, 0, I386_BOOT_CODE_SIZE));
    // With the entries cleared, reading finds no table.
    EXPECT_EQ(nullptr, arch_i386.read_part(disk, 0, 0));
    disk->clean(disk);
}

// Without a track size a chain sector goes right before its logical partition.
TEST(TableWriters, ChainWithoutGeometry)
{
    disk_dev_t *disk = testsupport::writable_disk_new(64 * MiB);
    // With a zero track size, the writer has no track to align the chain sectors to.
    disk->heads_per_cylinder = 0;
    disk->sectors_per_head = 0;
    part_node_t *list = list_of({intel(0x05, STATUS_EXT, 1, 2048, 20480), intel(0x07, STATUS_LOG, 5, 4096, 4096),
                                 intel(0x07, STATUS_LOG, 6, 12288, 4096)});
    ASSERT_EQ(0, write_part_i386(disk, list, 0, 0));
    free_partition_list(list);
    part_node_t *back = arch_i386.read_part(disk, 0, 0);
    // The chain sector for logical 6 sits at 12287, one sector before 12288, and spans 4097
    // sectors to the logical's end. Logical 5's table is the extended partition's first sector,
    // 2048.
    EXPECT_EQ((std::vector<std::string>{"1 E 05 2048+20480", "5 L 07 4096+4096", "6 X 05 12287+4097",
                                        "6 L 07 12288+4096"}),
              intel_rows(disk, back));
    free_partition_list(back);
    disk->clean(disk);
}

TEST(TableWriters, IntelStructureRulesRebuildAndStatusCycle)
{
    struct {
        const char *what;
        std::vector<std::tuple<uint8_t, uint32_t, uint64_t>> parts; // type, status, first sector (1000 sectors)
        int res;
    } cases[] = {
        {"one of each", {{0x0C, STATUS_PRIM_BOOT, 63}, {0x83, STATUS_LOG, 2000}, {0x83, STATUS_LOG, 4000}}, 0},
        {"two bootable", {{0x0C, STATUS_PRIM_BOOT, 63}, {0x83, STATUS_PRIM_BOOT, 2000}}, 1},
        {"logical with an extended type", {{0x0C, STATUS_PRIM, 63}, {0x05, STATUS_LOG, 2000}}, 1},
        {"two runs of logicals",
         {{0x83, STATUS_LOG, 2000}, {0x0C, STATUS_PRIM, 4000}, {0x83, STATUS_LOG, 6000}}, 1},
        {"five primary slots",
         {{1, STATUS_PRIM, 63}, {1, STATUS_PRIM, 2000}, {1, STATUS_PRIM, 4000}, {1, STATUS_PRIM, 6000},
          {0x83, STATUS_LOG, 8000}},
         1},
        {"deleted ones do not count",
         {{1, STATUS_PRIM, 63}, {1, STATUS_DELETED, 1500}, {1, STATUS_PRIM, 2000}, {1, STATUS_PRIM, 4000},
          {0x83, STATUS_LOG, 8000}},
         0},
        {"no sector left for a logical's table", {{0x0C, STATUS_PRIM, 63}, {0x83, STATUS_LOG, 1063}}, 1},
    };
    // Every record gets order 0 and 1000 sectors.
    for (auto &c : cases) {
        part_node_t *list = nullptr;
        for (auto &[type, status, first] : c.parts) {
            int merged;
            list = insert_partition_sorted(list, intel(type, status, 0, first, 1000), 0, &merged);
        }
        // The two runs of logicals are refused because logicals must be one contiguous run. The
        // four primaries are refused because the extended partition would be a fifth slot. The
        // last case fails because a logical at 1063 starts right after the primary's last sector,
        // 1062, leaving no sector for its table.
        EXPECT_EQ(c.res, arch_i386.test_structure(list)) << c.what;
        free_partition_list(list);
    }

    // Rebuild: primaries where a tool puts them (head 0 or 1), the rest logical.
    disk_dev_t *disk = testsupport::writable_disk_new(64 * MiB);
    disk->arch = &arch_i386;
    part_node_t *list = list_of({intel(0x0C, STATUS_DELETED, 0, 63, 16002), intel(0x83, STATUS_DELETED, 0, 16065, 8001),
                                 intel(0x07, STATUS_DELETED, 0, 24192, 8000), intel(0x07, STATUS_DELETED, 0, 32256, 8000)});
    // The head record, at sector 63, is marked as swap.
    list->part->upart_type = UP_LINSWAP;
    arch_i386.rebuild_structure(disk, list);
    std::string statuses;
    for (const part_node_t *n = list; n != nullptr; n = n->next)
        statuses += status_letter(n->part);
    // Sector 63 is cylinder 0, head 1 and 16065 is cylinder 1, head 0, so both stay primary. 24192
    // (head 129) and 32256 (head 2) become logical.
    EXPECT_EQ("P*LL", statuses); // the swap partition is never the bootable one
    free_partition_list(list);

    // The cycle: cylinder 0, head 1, sector 1 can't be logical; head 5 can.
    part_rec_t *first = intel(0x0C, STATUS_PRIM_BOOT, 1, 63, 1000);
    part_rec_t *fifth = intel(0x0C, STATUS_PRIM_BOOT, 1, 5 * 63, 1000);
    // From a bootable primary, the next status skips logical for the first record but not for the
    // fifth. The previous status brings both back.
    arch_i386.next_status(disk, first);
    arch_i386.next_status(disk, fifth);
    EXPECT_EQ(STATUS_DELETED, first->status);
    EXPECT_EQ(STATUS_LOG, fifth->status);
    arch_i386.prev_status(disk, first);
    arch_i386.prev_status(disk, fifth);
    EXPECT_EQ(STATUS_PRIM_BOOT, first->status);
    EXPECT_EQ(STATUS_PRIM_BOOT, fifth->status);
    // Type codes: any byte but 0 and the extended ones.
    EXPECT_EQ(1, arch_i386.set_type_code(first, 0x05));
    EXPECT_EQ(1, arch_i386.set_type_code(first, 0));
    EXPECT_EQ(1, arch_i386.set_type_code(first, 256));
    EXPECT_EQ(0, arch_i386.set_type_code(first, 0xFF));
    EXPECT_EQ(0u, arch_i386.has_known_type(first));
    EXPECT_EQ(0xFFu, arch_i386.get_type_code(first));
    EXPECT_STREQ("Xenix bad block", arch_i386.type_name(first));
    free(first);
    free(fifth);
    disk->clean(disk);
}

} // namespace
