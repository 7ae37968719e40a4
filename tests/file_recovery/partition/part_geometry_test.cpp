// The geometry a partition table gives a disk record: from sector 0 through the table
// type, the update of a disk (or of every disk of a list) and the head-count score.
#include "file_recovery/disk/disk.h"
#include "file_recovery/partition/part_geometry.h"

#include "support/mem_disk.h"
#include "support/test_disks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A record with a size and a geometry and no device behind it.
constexpr auto record = testsupport::geometry_record;

// A partition-table type whose geometry_from_sector0 answers from the first bytes of
// the buffer: heads, sectors per track, sector size (16-bit each).
int scripted_geometry(const uint8_t *sector0, int, part_geometry_t *g)
{
    uint16_t v[3];
    memcpy(v, sector0, sizeof(v));
    g->heads_per_cylinder = v[0];
    g->sectors_per_head = v[1];
    g->bytes_per_sector = v[2];
    return 0;
}

const part_table_t scripted_table = {"Test", "partition_test", "", nullptr, nullptr, nullptr, scripted_geometry,
                                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr};

TEST(DiskGeometry, AutosetFromSector0)
{
    struct {
        uint16_t heads, sectors, bps;
        uint32_t want_h, want_s, want_ss, want_c;
    } cases[] = {
        {16, 63, 0, 16, 63, 512, 66},     // 33554432 / 512 / (16 x 63), rounded up
        {255, 63, 4096, 255, 63, 4096, 1},
        {0, 63, 512, 255, 63, 512, 5},    // no heads: the default, not a zero divisor
        {16, 0, 512, 255, 63, 512, 5},
    };
    for (const auto &c : cases) {
        disk_dev_t d = record(32u << 20, 0, 1, 1, 512);
        d.disk_size = 32u << 20;
        d.arch = &scripted_table;
        uint8_t sector0[512] = {};
        uint16_t v[3] = {c.heads, c.sectors, c.bps};
        memcpy(sector0, v, sizeof(v));
        autoset_geometry(&d, sector0, 0);
        EXPECT_EQ(1u, d.geometry_checked);
        EXPECT_EQ(c.want_h, d.heads_per_cylinder);
        EXPECT_EQ(c.want_s, d.sectors_per_head);
        EXPECT_EQ(c.want_ss, d.sector_size);
        EXPECT_EQ(c.want_c, d.cylinders) << c.heads << "/" << c.sectors;
    }
}

TEST(DiskGeometry, UpdateOnlyWhenChecked)
{
    std::vector<uint8_t> bytes(1 << 20);
    uint16_t v[3] = {16, 32, 0};
    memcpy(bytes.data(), v, sizeof(v));
    disk_dev_t *disk = testsupport::mem_disk_new(bytes);
    disk->arch = &scripted_table;
    hd_update_geometry(disk); // geometry not checked yet: left alone
    EXPECT_EQ(255u, disk->heads_per_cylinder);
    disk->geometry_checked = 1;
    hd_update_geometry(disk);
    EXPECT_EQ(16u, disk->heads_per_cylinder);
    EXPECT_EQ(32u, disk->sectors_per_head);
    EXPECT_EQ(4u, disk->cylinders);
    disk->clean(disk);
}

// Over a volume list, only a disk whose geometry has been checked takes sector 0's.
TEST(DiskGeometry, UpdateAllOverAVolumeList)
{
    std::vector<uint8_t> bytes(1 << 20);
    uint16_t v[3] = {16, 32, 0};
    memcpy(bytes.data(), v, sizeof(v));
    disk_node_t nodes[2] = {};
    for (disk_node_t &node : nodes) {
        node.disk = testsupport::mem_disk_new(bytes);
        node.disk->arch = &scripted_table;
    }
    nodes[0].next = &nodes[1];
    nodes[1].prev = &nodes[0];
    nodes[1].disk->geometry_checked = 1;
    hd_update_all_geometry(nodes);
    EXPECT_EQ(255u, nodes[0].disk->heads_per_cylinder); // just opened: left alone
    EXPECT_EQ(16u, nodes[1].disk->heads_per_cylinder);
    EXPECT_EQ(32u, nodes[1].disk->sectors_per_head);
    hd_update_all_geometry(nullptr);
    for (disk_node_t &node : nodes)
        node.disk->clean(node.disk);
}

TEST(DiskGeometry, HeadCountScore)
{
    disk_dev_t d = record(0, 0, 16, 63, 512);
    part_rec_t parts[4];
    memset(parts, 0, sizeof(parts));
    uint64_t cyl = 16ull * 63 * 512;
    parts[0].part_offset = 63 * 512; // head 1, ends on the last head of cylinder 9
    parts[0].part_size = 10 * cyl - 63 * 512;
    parts[1].part_offset = 10 * cyl; // head 0, ends mid-cylinder
    parts[1].part_size = cyl / 2;
    parts[2].part_offset = 20 * cyl + 2 * 63 * 512; // head 2: not counted
    parts[2].part_size = cyl;
    parts[3].part_offset = 30 * cyl + 512; // not a track start
    parts[3].part_size = cyl;
    part_node_t nodes[4];
    for (int i = 0; i < 4; i++) {
        nodes[i].part = &parts[i];
        nodes[i].prev = i > 0 ? &nodes[i - 1] : nullptr;
        nodes[i].next = i < 3 ? &nodes[i + 1] : nullptr;
    }
    EXPECT_EQ(3u, get_geometry_from_list_part_aux(&d, nodes, 0));
    d.heads_per_cylinder = 255;
    d.sectors_per_head = 63;
    EXPECT_EQ(0u, get_geometry_from_list_part_aux(&d, &nodes[3], 0));
}

} // namespace
