// Reads of a failing disk: a 64 MiB region with 1,000 scattered unreadable sectors, read
// through the device back end and the read cache in requests of one cluster (4 KiB) or
// of a copy's chunk (64 KiB), the way a copy or the carving pass reads it. Counted:
// the device reads, those that touched an unreadable sector, and the most reads any
// one such sector got. A request that fails is read again sector by sector (so every
// sector that reads comes back); a sector that failed is never read again, so a second
// pass over the region costs the healthy reads plus at most one per unreadable sector
// (the good stretch after it). Time is in memory, not a device's.
#include "file_recovery/disk/disk.h"
#include "file_recovery/disk/disk_cache.h"
#include "platform/inproc_device.h"
#include "platform/win32.h"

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
const size_t kBadSectors = 1000;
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

std::shared_ptr<failing_device> make_device(bool failing)
{
    auto dev = std::make_shared<failing_device>();
    dev->bytes.resize(kRegion);
    for (size_t i = 0; i < dev->bytes.size(); i++)
        dev->bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    if (failing) {
        std::mt19937_64 r(1000);
        while (dev->bad.size() < kBadSectors)
            dev->bad.insert(r() % (kRegion / kSector));
    }
    return dev;
}

// One pass over the region in requests of `request` bytes; false when a byte came back
// wrong (a good one lost, or a bad one not zero).
bool read_region(disk_dev_t *disk, const failing_device &dev, uint32_t request)
{
    std::vector<uint8_t> buf(request);
    bool exact = true;
    for (uint64_t at = 0; at < kRegion; at += request) {
        disk->pread(disk, buf.data(), request, at);
        for (uint32_t s = 0; s < request; s += kSector) {
            const bool bad = dev.bad.count((at + s) / kSector) != 0;
            if (bad ? buf[s] != 0 || memcmp(buf.data() + s, buf.data() + s + 1, kSector - 1) != 0
                    : memcmp(buf.data() + s, dev.bytes.data() + at + s, kSector) != 0)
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
pass_t timed_pass(benchmark::State &state, disk_dev_t *disk, failing_device &dev, uint32_t request, bool *exact)
{
    dev.reset_counts();
    state.ResumeTiming();
    *exact = read_region(disk, dev, request) && *exact;
    state.PauseTiming();
    pass_t p{dev.reads, dev.touching, 0};
    for (const auto &[sector, reads] : dev.per_bad)
        p.most = std::max(p.most, reads);
    return p;
}

// state.range(0): request bytes; range(1): 0 healthy, 1 failing.
void BM_region_reads(benchmark::State &state)
{
    const uint32_t request = static_cast<uint32_t>(state.range(0));
    const bool failing = state.range(1) != 0;
    pass_t first, second;
    bool exact = true;
    for (auto _ : state) {
        state.PauseTiming();
        auto dev = make_device(failing);
        inproc_device_register(kDevice, dev);
        disk_dev_t *disk = new_disk_cache(file_test_availability_win32(0, kDevice, 0), 0);
        first = timed_pass(state, disk, *dev, request, &exact);
        flush_lines(disk);
        second = timed_pass(state, disk, *dev, request, &exact);
        disk->clean(disk);
        inproc_device_unregister(kDevice);
        state.ResumeTiming();
    }
    const uint64_t requests = kRegion / request;
    const uint64_t bad = failing ? kBadSectors : 0;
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
}

BENCHMARK(BM_region_reads)
    ->ArgsProduct({{4096, 65536}, {0, 1}})
    ->ArgNames({"request", "failing"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
