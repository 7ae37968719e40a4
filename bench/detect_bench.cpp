// What finding a disk's partition table costs: the autodetection (None's probes, then
// each format's reader in order) and one more read of the chosen table, as the disk page
// does for every volume, on the sfdisk and sgdisk fixtures, on a 2 TiB sparse GPT disk,
// on the sfdisk and sgdisk disks holding Linux and Apple volumes, on an ext4 volume and
// on a 1 TiB sparse disk that is one ext4 volume. The disks are memory, so the figures are the engine's own cost and the reads it
// asks for: "bytes" all of them, "probe_bytes" those of None's probes (what does the
// whole disk hold?), "table_bytes" the tables' own (the other bytes read outside the
// partitions); the rest is the partitions' file-system checks. BM_DetectAndReadMacMap
// does the same on a 32 MiB disk whose Mac map holds 65,535 entries with rising
// starts, the order in which each entry goes after all the others.
#include "file_recovery/disk/log.h"
#include "file_recovery/partition/part_list.h"
#include "file_recovery/tables/part_tables.h"
#include "file_recovery/tables/table_gpt.h"
#include "support/writable_disk.h"

#include "bench_image.h"
#include "mac_map.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> fixture(const std::string &name)
{
    return benchimage::read_fixture(std::string(RECOVERY_BENCH_SOURCE_DIR) + "/../tests/fixtures/images/" + name +
                                    ".img.gz");
}

// Three basic-data partitions spread over 2 TiB, no file system in them.
disk_dev_t *sparse_gpt_disk()
{
    disk_dev_t *disk = testsupport::writable_disk_new(2ull << 40);
    part_node_t *list = nullptr;
    const uint8_t basic[16] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                               0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
    for (uint32_t i = 0; i < 3; i++) {
        part_rec_t *p = new_partition(&arch_gpt);
        memcpy(p->part_type_gpt.bytes, basic, 16);
        p->part_offset = (1ull << 20) + i * (600ull << 30);
        p->part_size = 500ull << 30;
        p->order = i + 1;
        p->status = STATUS_PRIM;
        int merged;
        list = insert_partition_sorted(list, p, 0, &merged);
    }
    write_part_gpt(disk, list, 0, 0);
    free_partition_list(list);
    return disk;
}

// The ext4 volume's first 192 KiB (its superblock and group descriptors) as the start
// of a 1 TiB disk.
disk_dev_t *sparse_ext4_disk()
{
    disk_dev_t *disk = testsupport::writable_disk_new(1ull << 40);
    const std::vector<uint8_t> ext4 = fixture("ext4-files");
    testsupport::writable_disk_put(disk, 0, ext4.data(), std::min<size_t>(ext4.size(), 196608));
    return disk;
}

disk_dev_t *disk_for(int which)
{
    switch (which) {
    case 0:
        return testsupport::writable_disk_from_bytes(fixture("part-mbr"), 0);
    case 1:
        return testsupport::writable_disk_from_bytes(fixture("part-gpt"), 0);
    case 2:
        return sparse_gpt_disk();
    case 3:
        return testsupport::writable_disk_from_bytes(fixture("unix-mbr"), 0);
    case 4:
        return testsupport::writable_disk_from_bytes(fixture("unix-gpt"), 0);
    case 5:
        return testsupport::writable_disk_from_bytes(fixture("ext4-files"), 0);
    default:
        return sparse_ext4_disk();
    }
}

// Bytes read where no partition of the list lies (the extended partition's chain
// sectors count as table reads).
uint64_t table_bytes(disk_dev_t *disk, const part_node_t *list)
{
    uint64_t n = 0;
    for (const auto &[offset, count] : testsupport::writable_disk_read_log(disk)) {
        bool in_partition = false;
        for (const part_node_t *p = list; p != nullptr; p = p->next)
            in_partition |= p->part->status != STATUS_EXT && p->part->status != STATUS_EXT_IN_EXT &&
                            offset >= p->part->part_offset && offset - p->part->part_offset < p->part->part_size;
        n += in_partition ? 0 : count;
    }
    return n;
}

void BM_DetectAndRead(benchmark::State &state)
{
    disk_dev_t *disk = disk_for(static_cast<int>(state.range(0)));
    set_log_mask(0);
    for (auto _ : state) {
        detect_partition_table(disk);
        part_node_t *list = disk->arch->read_part(disk, 0, 0);
        benchmark::DoNotOptimize(list);
        free_partition_list(list);
    }
    // Once more, counting what was read and where.
    testsupport::writable_disk_reset_stats(disk);
    testsupport::writable_disk_log_reads(disk);
    detect_partition_table(disk);
    part_node_t *list = disk->arch->read_part(disk, 0, 0);
    const testsupport::writable_disk_stats_t &s = testsupport::writable_disk_stats(disk);
    state.counters["reads"] = static_cast<double>(s.reads);
    state.counters["bytes"] = static_cast<double>(s.bytes_read);
    const uint64_t outside = table_bytes(disk, list);
    // None's probes alone: recognisers asking what the whole disk holds.
    const part_table_t *chosen = disk->arch;
    testsupport::writable_disk_reset_stats(disk);
    disk->arch = &arch_none;
    part_node_t *none = arch_none.read_part(disk, 0, 0);
    const uint64_t probes = table_bytes(disk, list);
    free_partition_list(none);
    state.counters["probe_bytes"] = static_cast<double>(probes);
    state.counters["table_bytes"] = static_cast<double>(outside - probes);
    state.SetLabel(chosen->name);
    free_partition_list(list);
    disk->clean(disk);
}
BENCHMARK(BM_DetectAndRead)->DenseRange(0, 6)->ArgNames({"disk"})->Unit(benchmark::kMicrosecond);

disk_dev_t *full_mac_map_disk(uint32_t entries)
{
    disk_dev_t *disk = testsupport::writable_disk_new(benchmac::mac_map_disk_size);
    benchmac::write_mac_map(entries, [disk](uint64_t offset, const void *bytes, size_t count) {
        testsupport::writable_disk_put(disk, offset, bytes, count);
    });
    return disk;
}

void BM_DetectAndReadMacMap(benchmark::State &state)
{
    disk_dev_t *disk = full_mac_map_disk(65535);
    set_log_mask(0);
    size_t listed = 0;
    for (auto _ : state) {
        detect_partition_table(disk);
        part_node_t *list = disk->arch->read_part(disk, 0, 0);
        listed = 0;
        for (const part_node_t *n = list; n != nullptr; n = n->next)
            listed++;
        free_partition_list(list);
    }
    state.counters["partitions"] = static_cast<double>(listed);
    state.SetLabel(disk->arch->name);
    disk->clean(disk);
}
BENCHMARK(BM_DetectAndReadMacMap)->Unit(benchmark::kMillisecond);

} // namespace
