// Listing and copying on a FAT32 volume built in memory (4 KiB clusters): the walk of a
// folder of 20000 files, and the copy of a 64 MiB file along its chain, over the free
// clusters of a deleted file, and as a contiguous run. The disk is memory, so the
// figures are the engine's own cost per byte and per entry, not a device's.
#include "file_recovery/fs/fs_opener.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Eight 512-byte sectors per cluster give the 4096-byte clusters that kCluster names.
const uint32_t kSector = 512, kPerCluster = 8, kCluster = kSector * kPerCluster;
// Four bytes per FAT entry for clusters 0 to 40001: 160008 / 512 = 312, plus one for the
// remainder, so each FAT copy takes 313 sectors.
const uint32_t kReserved = 32, kClusters = 40000, kFatSectors = (kClusters + 2) * 4 / kSector + 1;
// Two FAT copies follow the reserved area: 32 + 2 * 313 = 658, the sector where cluster 2 begins.
const uint32_t kDataStart = kReserved + 2 * kFatSectors;
const uint32_t kFiles = 20000, kBigFile = 64u << 20;

struct volume_t {
    std::vector<uint8_t> bytes;
    uint8_t *at(uint64_t offset) { return bytes.data() + offset; }
    // Data clusters count from 2, so cluster 2 lies at sector 658 and cluster 3 eight sectors
    // later.
    uint8_t *cluster(uint32_t c) { return at((kDataStart + uint64_t(c - 2) * kPerCluster) * kSector); }
    // Writes the same entry into both FAT copies, the first at sector 32 and the second 313
    // sectors on.
    void set_fat(uint32_t c, uint32_t v)
    {
        for (int copy = 0; copy < 2; copy++)
            memcpy(at((kReserved + copy * kFatSectors) * uint64_t(kSector) + 4 * c), &v, 4);
    }
};

void put16(uint8_t *p, uint16_t v) { memcpy(p, &v, 2); }
void put32(uint8_t *p, uint32_t v) { memcpy(p, &v, 4); }

// Fills only the fields of a 32-byte short directory entry this volume needs: the 11-byte name,
// the attribute, the start cluster split into high and low halves at offsets 20 and 26, and the
// size at 28.
void short_entry(uint8_t *e, const char *name11, uint8_t attr, uint32_t cluster, uint32_t size)
{
    memcpy(e, name11, 11);
    e[11] = attr;
    put16(e + 20, uint16_t(cluster >> 16));
    put16(e + 26, uint16_t(cluster));
    put32(e + 28, size);
    put16(e + 24, 0x5221);
}

// Root: the folder "MANY" (clusters from 3, 20000 files of one cluster each after it)
// and "BIG.BIN", 64 MiB from the cluster after those files.
volume_t build(bool big_chained)
{
    volume_t v;
    // (658 + 40000 * 8) * 512 = 164176896 bytes, all zero, so every FAT entry not set below reads
    // as free.
    v.bytes.assign((uint64_t(kDataStart) + uint64_t(kClusters) * kPerCluster) * kSector, 0);
    uint8_t *bs = v.at(0);
    // Boot sector fields at their FAT32 offsets: sector size, sectors per cluster, reserved
    // sectors, two FATs, media byte, total sectors, FAT size and root cluster 2, with the 0x55AA
    // signature at the end.
    bs[0] = 0xEB, bs[1] = 0x58, bs[2] = 0x90;
    put16(bs + 11, kSector);
    bs[13] = kPerCluster;
    put16(bs + 14, kReserved);
    bs[16] = 2;
    bs[21] = 0xF8;
    put32(bs + 32, kDataStart + kClusters * kPerCluster);
    put32(bs + 36, kFatSectors);
    put32(bs + 44, 2);
    bs[510] = 0x55, bs[511] = 0xAA;

    // Entries for the 20000 files plus dot and dot-dot: 20002 * 32 / 4096 = 156, plus one, so the
    // folder spans clusters 3 to 159.
    const uint32_t dir_clusters = (kFiles + 2) * 32 / kCluster + 1;
    // The files take clusters 160 to 20159; BIG.BIN's 16384 clusters run from 20160 to 36543,
    // inside the 40002 entries the FAT covers.
    const uint32_t files_start = 3 + dir_clusters, big_start = files_start + kFiles;
    // Entries 0 and 1 are reserved; the root folder fits in cluster 2 alone, so it ends its own
    // chain.
    v.set_fat(0, 0x0FFFFFF8);
    v.set_fat(1, 0x0FFFFFFF);
    v.set_fat(2, 0x0FFFFFFF);
    short_entry(v.cluster(2), "MANY       ", 0x10, 3, 0);
    short_entry(v.cluster(2) + 32, "BIG     BIN", 0x20, big_start, kBigFile);
    for (uint32_t c = 3; c < 3 + dir_clusters; c++)
        v.set_fat(c, c + 1 < 3 + dir_clusters ? c + 1 : 0x0FFFFFFF);
    uint8_t *dir = v.cluster(3);
    short_entry(dir, ".          ", 0x10, 3, 0);
    // A start cluster of 0 in a dot-dot entry names the root.
    short_entry(dir + 32, "..         ", 0x10, 0, 0);
    for (uint32_t i = 0; i < kFiles; i++) {
        char name[12];
        // Eight characters plus the extension TXT fill the 11-byte name, e.g. i = 42 gives
        // F0000042TXT; the 12-byte buffer keeps room for the terminating zero.
        snprintf(name, sizeof(name), "F%07u" "TXT", i);
        short_entry(dir + 64 + 32 * i, name, 0x20, files_start + i, 100);
        v.set_fat(files_start + i, 0x0FFFFFFF);
    }
    const uint32_t big_clusters = kBigFile / kCluster;
    // Unchained, BIG.BIN's clusters stay 0 in both FATs, as free clusters.
    if (big_chained)
        for (uint32_t c = big_start; c < big_start + big_clusters; c++)
            v.set_fat(c, c + 1 < big_start + big_clusters ? c + 1 : 0x0FFFFFFF);
    return v;
}

// Reads straight from the volume vector; at or past its end it returns 0, and a read that crosses
// the end is cut to the bytes left.
int32_t memory_pread(disk_dev_t *disk, void *buffer, uint32_t count, uint64_t offset)
{
    auto *bytes = static_cast<std::vector<uint8_t> *>(disk->data);
    if (offset >= bytes->size())
        return 0;
    uint32_t n = uint32_t(std::min<uint64_t>(count, bytes->size() - offset));
    memcpy(buffer, bytes->data() + offset, n);
    return int32_t(n);
}

// disk.data points at this object's own volume.bytes; volume is declared first, so build has run
// before the constructor body wires the disk to it.
struct opened_t {
    volume_t volume;
    disk_dev_t disk = {};
    part_rec_t partition = {};
    dir_ctx_t ctx = {};
    // An empty circular list: both links point back at the head.
    list_head_t found = {&found, &found};

    explicit opened_t(bool big_chained) : volume(build(big_chained))
    {
        disk.data = &volume.bytes;
        disk.sector_size = kSector;
        disk.disk_size = volume.bytes.size();
        disk.pread = memory_pread;
        partition.upart_type = 11;
        partition.part_size = disk.disk_size;
        ctx.result_list = &found;
        ctx.recovery_mode = 3;
        dir_open_and_collect(&disk, &partition, &ctx);
    }
    ~opened_t()
    {
        free_entry_list(&found);
        ctx.close(&ctx);
    }
    // Finds the listed entry by its full path with a linear walk; nullptr when it is absent.
    const file_entry_t *big() const
    {
        list_for_each(pos, &found) {
            if (strcmp(FILE_ENTRY(pos)->name, "/BIG.BIN") == 0)
                return FILE_ENTRY(pos);
        }
        return nullptr;
    }
};

void BM_ListFolderOf20000Files(benchmark::State &state)
{
    opened_t fs(true);
    for (auto _ : state) {
        // Drops the previous pass's entries, the constructor's on the first pass, so the list does
        // not grow across iterations.
        free_entry_list(&fs.found);
        strcpy(fs.ctx.path, "/");
        dir_partition(&fs.disk, &fs.partition, &fs.ctx, 0);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * (kFiles + 1));
}
BENCHMARK(BM_ListFolderOf20000Files)->Unit(benchmark::kMillisecond);

// mode 0: along the chain; 1: a deleted file over free clusters; 2: a contiguous run.
void BM_Copy64MiB(benchmark::State &state)
{
    // Only mode 0 builds BIG.BIN's chain; modes 1 and 2 read clusters left free.
    opened_t fs(state.range(0) == 0);
    // A copy, so setting the contiguous flag in mode 2 leaves the listed entry untouched.
    file_entry_t big = *fs.big();
    if (state.range(0) == 2)
        big.flags |= ENTRY_FLAG_CONTIGUOUS;
    std::vector<uint8_t> out(big.size);
    for (auto _ : state)
        benchmark::DoNotOptimize(fs.ctx.copy_to_memory(&fs.disk, &fs.partition, &fs.ctx, &big, out.data()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(big.size));
}
BENCHMARK(BM_Copy64MiB)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
