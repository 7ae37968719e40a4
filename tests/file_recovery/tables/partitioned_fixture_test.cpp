// The Intel and GPT readers on disks made by sfdisk and sgdisk, against the numbers the
// tools themselves report (the fixtures' manifests): every record's place, type,
// status, number, name and what its check recognised.
#include "file_recovery/disk/log.h"
#include "file_recovery/partition/fs_types.h"
#include "file_recovery/partition/part_list.h"
#include "file_recovery/tables/part_tables.h"
#include "support/log_capture.h"
#include "support/mem_disk.h"
#include "support/partitioned_manifest.h"
#include "support/test_disks.h"
#include "table_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using testsupport::partitioned_manifest_t;
using testsupport::read_partitioned_manifest;
using testsupport::screen_text;

namespace {

struct Fs {
    uint32_t type;
    const char *label;
};

// Maps a manifest file-system name to the type and label the recogniser should report; any other
// name expects UP_UNK and no label.
Fs fs_of(const std::string &fs)
{
    if (fs == "fat32")
        return {UP_FAT32, "PARTFAT"};
    if (fs == "ntfs")
        return {UP_NTFS, "PARTNTFS"};
    if (fs == "exfat")
        return {UP_EXFAT, ""}; // the recogniser reads no exFAT label
    return {UP_UNK, ""};
}

struct Row {
    uint64_t first, sectors;
    std::string text;
};

// Adds " u<type number> [label]" to a row, so the expected rows and the listed rows compare the
// same way.
std::string with_fs(const std::string &row, uint32_t upart_type, const std::string &label)
{
    return row + " u" + std::to_string(upart_type) + " [" + label + "]";
}

// The sector size comes from the manifest, which covers both the 512-byte and the 4 KiB images.
disk_dev_t *open_fixture(const std::string &name, uint32_t sector_size)
{
    return testsupport::file_disk_new(testsupport::fixture_image_file(name), sector_size);
}

// What the Intel reader must list for an sfdisk disk: the primaries by their number,
// the logicals by theirs, and each link of the chain numbered like the logical behind it.
std::vector<std::string> expected_intel_rows(const partitioned_manifest_t &m)
{
    std::vector<Row> rows;
    for (const auto &p : m.parts) {
        // The manifest writes the type in hex, for example "83".
        const uint32_t type = static_cast<uint32_t>(std::stoul(p.type, nullptr, 16));
        const bool extended = type == 0x05 || type == 0x0F || type == 0x85;
        // Numbers 5 and up are logical and take the 'L' before any extended or boot test;
        // otherwise extended types get 'E', bootable ones '*' and the rest 'P'.
        const char status = p.number >= 5 ? 'L' : extended ? 'E' : p.bootable ? '*' : 'P';
        char text[96];
        snprintf(text, sizeof(text), "%u %c %02X %llu+%llu", p.number, status, type,
                 static_cast<unsigned long long>(p.first), static_cast<unsigned long long>(p.sectors));
        const Fs fs = fs_of(p.fs);
        rows.push_back({p.first, p.sectors, with_fs(text, fs.type, fs.label)});
    }
    for (size_t i = 0; i < m.links.size(); i++) {
        char text[96];
        // Each link of the chain shows as X with type 05. Link i is numbered 6+i, which gives the
        // first link the number of logical 6.
        snprintf(text, sizeof(text), "%zu X 05 %llu+%llu", 6 + i, static_cast<unsigned long long>(m.links[i].first),
                 static_cast<unsigned long long>(m.links[i].second));
        rows.push_back({m.links[i].first, m.links[i].second, with_fs(text, UP_UNK, "")});
    }
    // Sorted by start, then by size, which the equality test requires to be the reader's own
    // order.
    std::sort(rows.begin(), rows.end(),
              [](const Row &a, const Row &b) { return a.first != b.first ? a.first < b.first : a.sectors < b.sectors; });
    std::vector<std::string> out;
    for (const Row &r : rows)
        out.push_back(r.text);
    return out;
}

std::vector<std::string> listed_rows(const disk_dev_t *disk, const part_node_t *list, bool gpt)
{
    std::vector<std::string> rows;
    for (const part_node_t *n = list; n != nullptr; n = n->next) {
        const part_rec_t *p = n->part;
        std::string row = tabletest::row(disk, p, p->part_type_i386);
        // GPT rows show type 00 in place of the Intel byte, followed by the type GUID, the unique
        // GUID and the name.
        if (gpt) {
            row = tabletest::row(disk, p, 0) + " " + tabletest::guid_text(p->part_type_gpt) + " " +
                  tabletest::guid_text(p->part_guid) + " " + p->part_label;
        }
        rows.push_back(with_fs(row, p->upart_type, p->fs_label));
    }
    return rows;
}

TEST(PartitionedFixtures, IntelReaderListsWhatSfdiskWrote)
{
    for (const char *name : {"part-mbr", "part-mbr-4k"}) {
        const partitioned_manifest_t m = read_partitioned_manifest(name);
        disk_dev_t *disk = open_fixture(name, m.sector_size);
        ASSERT_NE(nullptr, disk) << name;
        disk->arch = &arch_i386;
        // The last argument 0 asks for no header saving.
        part_node_t *list = arch_i386.read_part(disk, 0, 0);
        EXPECT_EQ(expected_intel_rows(m), listed_rows(disk, list, false)) << name;
        free_partition_list(list);
        disk->clean(disk);
    }
}

// What the screen shows for the MBR disk: one line per partition, the link among them,
// and no rule broken (sfdisk writes CHS for 255 heads and 63 sectors, as the disk has).
TEST(PartitionedFixtures, IntelReaderScreenText)
{
    disk_dev_t *disk = open_fixture("part-mbr", 512);
    disk->arch = &arch_i386;
    part_node_t *list = arch_i386.read_part(disk, 0, 0);
    // Each line shows start and end C/H/S and a size in sectors, computed with 255 heads and 63
    // sectors; the link line carries X and no number.
    EXPECT_EQ(" 1 * FAT32 LBA                0  32 33     4 117 49      69632 [PARTFAT]\n"
              " 2 E extended                 4 117 50     6  62 56      28672\n"
              " 5 L HPFS - NTFS              4 150 19     5  25 20       8192 [PARTNTFS]\n"
              "   X extended                 5  25 21     5 187 54      10240\n"
              " 6 L HPFS - NTFS              5  57 53     5 187 54       8192\n",
              screen_text());
    free_partition_list(list);
    disk->clean(disk);
}

TEST(PartitionedFixtures, GptReaderListsWhatSgdiskWrote)
{
    for (const char *name : {"part-gpt", "part-gpt-4k"}) {
        const partitioned_manifest_t m = read_partitioned_manifest(name);
        disk_dev_t *disk = open_fixture(name, m.sector_size);
        ASSERT_NE(nullptr, disk) << name;
        disk->arch = &arch_gpt;
        std::vector<std::string> expected;
        for (const auto &p : m.parts) {
            char text[96];
            snprintf(text, sizeof(text), "%u P 00 %llu+%llu", p.number, static_cast<unsigned long long>(p.first),
                     static_cast<unsigned long long>(p.sectors));
            const Fs fs = fs_of(p.fs);
            expected.push_back(with_fs(std::string(text) + " " + p.type + " " + p.unique_guid + " " + p.name, fs.type,
                                       fs.label));
        }
        part_node_t *list = arch_gpt.read_part(disk, 0, 0);
        EXPECT_EQ(expected, listed_rows(disk, list, true)) << name;
        for (const part_node_t *n = list; n != nullptr; n = n->next)
            EXPECT_STREQ("MS Data", arch_gpt.type_name(n->part)) << name;
        free_partition_list(list);
        disk->clean(disk);
    }
}

} // namespace
