// The partition-table readers on fuzzed disks. The input is a small header and the
// disk's first bytes: bytes 0-7 the disk's size (little-endian, at most 2 TiB and at
// least the bytes given; zeros beyond them), byte 8 bit 0 set for 4096-byte sectors. The
// autodetection runs, then every format's reader. With byte 8 bit 1 set the bytes are
// instead laid at every place the file-system recognisers look (recogniser_places.h). Whatever the bytes say, a reader
// gives null or a list sorted by offset, writes nothing, and reads a bounded amount
// (the largest single read a GPT entry array: 4096 entries of 4096 bytes).
#include "file_recovery/disk/log.h"
#include "file_recovery/partition/part_list.h"
#include "file_recovery/tables/part_tables.h"
#include "recogniser_places.h"
#include "support/writable_disk.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr uint64_t MAX_SIZE = 2ull << 40;
constexpr size_t HEADER = 9;

const part_table_t *const g_tables[] = {&arch_none, &arch_xbox, &arch_gpt, &arch_humax,
                                        &arch_i386, &arch_sun,  &arch_mac};

void check_list(const part_node_t *list, const part_table_t *arch)
{
    for (const part_node_t *n = list; n != nullptr; n = n->next) {
        if (n->part == nullptr || n->part->arch != arch || (n->prev != nullptr && n->prev->next != n))
            abort();
        if (n->next != nullptr && n->next->part->part_offset < n->part->part_offset)
            abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < HEADER)
        return 0;
    uint64_t disk_size = 0;
    for (int i = 0; i < 8; i++)
        disk_size |= static_cast<uint64_t>(data[i]) << (8 * i);
    if ((data[8] & 2) != 0) {
        set_log_mask(0);
        if (size - HEADER <= 16384)
            fuzz_recogniser_places(data + HEADER, size - HEADER);
        return 0;
    }
    const std::vector<uint8_t> bytes(data + HEADER, data + size);
    disk_size = std::max<uint64_t>(disk_size % (MAX_SIZE + 1), bytes.size());
    disk_dev_t *disk = testsupport::writable_disk_from_bytes(bytes, disk_size, (data[8] & 1) ? 4096 : 512);
    testsupport::writable_disk_refuse_writes(disk);
    set_log_mask(0);

    detect_partition_table(disk);
    if (disk->arch == nullptr)
        abort();
    for (const part_table_t *arch : g_tables) {
        disk->arch = arch;
        part_node_t *list = arch->read_part(disk, 0, 0);
        check_list(list, arch);
        free_partition_list(list);
    }
    const testsupport::writable_disk_stats_t &stats = testsupport::writable_disk_stats(disk);
    // The None probes, both GPT headers with their arrays, an Intel chain of 32 sectors
    // and every partition's check stay far below these.
    if (stats.writes != 0 || stats.largest_read > (16u << 20) || stats.bytes_read > (256ull << 20) ||
        stats.reads > 100000)
        abort();
    disk->clean(disk);
    return 0;
}
