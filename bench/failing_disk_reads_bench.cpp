// Reads of a failing disk: a 64 MiB region with 1,000 or 100,000 scattered unreadable
// sectors, read through the device back end and the read cache in requests of one
// cluster (4 KiB) or of a copy's chunk (64 KiB), in the region's order (a copy, the
// carving pass) or at random (listing, the preview). Counted: the device reads, those
// that touched an unreadable sector, and the most reads any one such sector got. A
// request that fails is read again sector by sector (so every sector that reads comes
// back); a sector that failed is never read again, however many failed, so a second
// pass over the region costs the healthy reads plus at most one per unreadable sector
// (the good stretch after it). Time is in memory, not a device's.
//
// The same region read through Linux (BM_kernel_region_reads): an image file served by
// the tests' failing file system (tests/support/failing_disk_mount.h) as a loop device,
// read through the real back end, the volume read and the cache; counted at the device
// (the failing file's own log): each unreadable sector is read at most twice. Needs
// root, /dev/fuse and loop devices; skipped elsewhere.
#include "file_recovery/disk/disk.h"
#include "file_recovery/disk/disk_cache.h"
#include "platform/inproc_device.h"
#include "platform/win32.h"

#ifdef BAD_SECTOR_FS
#include "support/failing_disk_mount.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#endif

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace {

const uint64_t kRegion = 64ull << 20;
const uint32_t kSector = 512;
const char *kDevice = "\\\\.\\B:";

// A device whose chosen sectors fail the whole read that touches them, as a disk's do.
struct failing_device : inproc_device {
    std::vector<uint8_t> bytes;
    std::set<uint64_t> bad;
    uint64_t reads = 0;
    uint64_t touching = 0; // reads that touched an unreadable sector
    std::map<uint64_t, uint64_t> per_bad;

    bool read(void *buffer, uint32_t count, uint64_t pos, uint32_t *done, uint32_t *error) override
    {
        *done = 0;
        reads++;
        bool failed = false;
        for (auto it = bad.lower_bound(pos / kSector); it != bad.end() && *it * kSector < pos + count; ++it) {
            per_bad[*it]++;
            failed = true;
        }
        if (failed) {
            touching++;
            *error = ERROR_CRC;
            return false;
        }
        const uint64_t n = pos >= bytes.size() ? 0 : std::min<uint64_t>(count, bytes.size() - pos);
        memcpy(buffer, bytes.data() + pos, n);
        *done = static_cast<uint32_t>(n);
        return true;
    }
    bool query(device_query_t, device_facts_t *facts, uint32_t *) override
    {
        facts->size = bytes.size();
        facts->sector_size = kSector;
        return true;
    }
    uint64_t end() override { return bytes.size(); }
    void reset_counts()
    {
        reads = touching = 0;
        per_bad.clear();
    }
};

std::vector<uint8_t> region_bytes()
{
    std::vector<uint8_t> bytes(kRegion);
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return bytes;
}

// `count` scattered sectors of the region, the same every run.
std::set<uint64_t> scattered_sectors(size_t count)
{
    std::set<uint64_t> bad;
    std::mt19937_64 r(1000);
    while (bad.size() < count)
        bad.insert(r() % (kRegion / kSector));
    return bad;
}

std::shared_ptr<failing_device> make_device(size_t bad)
{
    auto dev = std::make_shared<failing_device>();
    dev->bytes = region_bytes();
    dev->bad = scattered_sectors(bad);
    return dev;
}

// Where the requests of one pass start: in the region's order, or shuffled.
std::vector<uint64_t> request_order(uint32_t request, bool random)
{
    std::vector<uint64_t> at;
    for (uint64_t a = 0; a < kRegion; a += request)
        at.push_back(a);
    if (random)
        std::shuffle(at.begin(), at.end(), std::mt19937_64(7));
    return at;
}

// One pass over the region in requests of `request` bytes; false when a byte came back
// wrong (a good one lost, or a bad one not zero).
bool read_region(disk_dev_t *disk, const std::vector<uint8_t> &bytes, const std::set<uint64_t> &bad_sectors,
                 uint32_t request, bool random)
{
    std::vector<uint8_t> buf(request);
    bool exact = true;
    for (uint64_t at : request_order(request, random)) {
        disk->pread(disk, buf.data(), request, at);
        for (uint32_t s = 0; s < request; s += kSector) {
            const bool bad = bad_sectors.count((at + s) / kSector) != 0;
            if (bad ? buf[s] != 0 || memcmp(buf.data() + s, buf.data() + s + 1, kSector - 1) != 0
                    : memcmp(buf.data() + s, bytes.data() + at + s, kSector) != 0)
                exact = false;
        }
    }
    return exact;
}

// Sixteen reads elsewhere push every cache line out, so the second pass goes to the
// device again and only the memory of failed sectors helps.
void flush_lines(disk_dev_t *disk)
{
    std::vector<uint8_t> buf(kSector);
    for (uint64_t i = 0; i < CACHE_LINES; i++)
        disk->pread(disk, buf.data(), kSector, i * kSector);
}

// What one pass over the region cost.
struct pass_t {
    uint64_t reads = 0;
    uint64_t touching = 0;
    uint64_t most = 0; // reads of the unreadable sector read most
};

// One timed pass (the caller's timing is paused around it).
pass_t timed_pass(benchmark::State &state, disk_dev_t *disk, failing_device &dev, uint32_t request, bool random,
                  bool *exact)
{
    dev.reset_counts();
    state.ResumeTiming();
    *exact = read_region(disk, dev.bytes, dev.bad, request, random) && *exact;
    state.PauseTiming();
    pass_t p{dev.reads, dev.touching, 0};
    for (const auto &[sector, reads] : dev.per_bad)
        p.most = std::max(p.most, reads);
    return p;
}

// state.range(0): request bytes; range(1): unreadable sectors; range(2): 1 for requests
// at random places.
void BM_region_reads(benchmark::State &state)
{
    const uint32_t request = static_cast<uint32_t>(state.range(0));
    const uint64_t bad = static_cast<uint64_t>(state.range(1));
    const bool random = state.range(2) != 0;
    pass_t first, second;
    bool exact = true;
    uint64_t memory = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto dev = make_device(bad);
        inproc_device_register(kDevice, dev);
        disk_dev_t *disk = new_disk_cache(file_test_availability_win32(0, kDevice, 0), 0);
        first = timed_pass(state, disk, *dev, request, random, &exact);
        flush_lines(disk);
        second = timed_pass(state, disk, *dev, request, random, &exact);
        memory = bad_sectors_memory(&static_cast<disk_cache_t *>(disk->data)->bad);
        disk->clean(disk);
        inproc_device_unregister(kDevice);
        state.ResumeTiming();
    }
    const uint64_t requests = kRegion / request;
    if (!exact)
        state.SkipWithError("a good byte was lost or a bad one was not zero");
    else if (first.most > 2 || second.touching != 0 || second.reads > requests + bad)
        state.SkipWithError("an unreadable sector cost more than one read beyond the normal ones");
    state.counters["requests"] = static_cast<double>(requests);
    state.counters["bad"] = static_cast<double>(bad);
    state.counters["reads_1st"] = static_cast<double>(first.reads);
    state.counters["touching_1st"] = static_cast<double>(first.touching);
    // The read that met it, and one alone: never more.
    state.counters["most_reads_of_a_bad"] = static_cast<double>(first.most);
    state.counters["reads_2nd"] = static_cast<double>(second.reads);
    state.counters["touching_2nd"] = static_cast<double>(second.touching);
    // Beyond the healthy reads, per unreadable sector, once the failures are known.
    state.counters["extra_2nd_per_bad"] =
        bad != 0 ? (static_cast<double>(second.reads) - static_cast<double>(requests)) / static_cast<double>(bad) : 0;
    // What the memory of failed sectors takes.
    state.counters["memory_KiB"] = static_cast<double>(memory) / 1024;
}

BENCHMARK(BM_region_reads)
    ->ArgsProduct({{4096, 65536}, {0, 1000, 100000}, {0, 1}})
    ->ArgNames({"request", "bad", "random"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

#ifdef BAD_SECTOR_FS
// state.range(0): request bytes; range(1): unreadable sectors; range(2): 1 for requests
// at random places. One pass through the kernel, then a second in the other order.
void BM_kernel_region_reads(benchmark::State &state)
{
    const uint32_t request = static_cast<uint32_t>(state.range(0));
    const std::set<uint64_t> bad = scattered_sectors(static_cast<size_t>(state.range(1)));
    const bool random = state.range(2) != 0;
    const std::vector<uint8_t> bytes = region_bytes();
    char dir[] = "/tmp/failing_reads_XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const std::string image = std::string(dir) + "/region.img";
    FILE *f = fopen(image.c_str(), "wb");
    const bool written = f != nullptr && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f != nullptr)
        fclose(f);
    bool exact = written;
    std::string skipped;
    uint64_t device_reads = 0, touching = 0, most = 0;
    for (auto _ : state) {
        testsupport::failing_disk_mount mount(dir, image, bad, testsupport::failing_disk_mount::LOOP_DEVICE);
        if (!mount.skipped.empty()) {
            skipped = mount.skipped;
            break;
        }
        // A mapped letter (A and B are not given to volumes, as on Windows).
        setenv("RECOVERY_VOLUMES", ("K=" + mount.volume).c_str(), 1);
        disk_dev_t *raw = file_test_availability_win32(0, "\\\\.\\K:", 0);
        if (raw == nullptr) {
            skipped = "the loop device did not open";
            break;
        }
        disk_dev_t *disk = new_disk_cache(raw, 0);
        exact = read_region(disk, bytes, bad, request, random) && exact;
        flush_lines(disk);
        exact = read_region(disk, bytes, bad, request, !random) && exact;
        disk->clean(disk);
        const std::vector<testsupport::failing_disk_mount::read_t> reads = mount.reads();
        device_reads = reads.size();
        touching = 0;
        for (const auto &r : reads)
            touching += r.failed ? 1 : 0;
        most = mount.most_reads_of(bad);
    }
    unsetenv("RECOVERY_VOLUMES");
    unlink(image.c_str());
    rmdir(dir);
    if (!skipped.empty()) {
        state.SkipWithError(skipped.c_str());
        return;
    }
    if (!exact)
        state.SkipWithError("a good byte was lost or a bad one was not zero");
    else if (most > 2)
        state.SkipWithError("an unreadable sector reached the device more than twice");
    state.counters["bad"] = static_cast<double>(bad.size());
    state.counters["device_reads"] = static_cast<double>(device_reads);
    state.counters["touching"] = static_cast<double>(touching);
    // Over both passes: the read that met it, and one alone.
    state.counters["most_reads_of_a_bad"] = static_cast<double>(most);
}

BENCHMARK(BM_kernel_region_reads)
    ->ArgsProduct({{65536}, {1000, 100000}, {0, 1}})
    ->ArgNames({"request", "bad", "random"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
#endif

} // namespace
