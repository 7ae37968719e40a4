#pragma once
// A fake device for tests: bytes in memory registered under a device path such as
// "\\.\Q:", so CreateFileA opens it and the real device back end reads it. It can
// fail chosen sectors (the whole read fails, as a device read does), fail chosen
// queries, refuse reads that are not whole sectors and, separately, buffers that are
// not sector-aligned (as Windows does for raw volumes), and answer slowly, or not until
// released, in a chosen area. Its bytes are a vector, or a sparse image (a volume of
// gigabytes that holds little).
#include "platform/inproc_device.h"
#include "support/sparse_image.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace testsupport {

class fake_device : public inproc_device {
public:
    fake_device(std::vector<uint8_t> bytes, uint32_t sector_size);
    fake_device(sparse_image_t image, uint32_t sector_size);

    bool read(void *buffer, uint32_t count, uint64_t pos, uint32_t *done, uint32_t *error) override;
    bool query(device_query_t query, device_facts_t *facts, uint32_t *error) override;
    uint64_t end() override { return size(); }
    uint64_t size() const { return sparse.size != 0 ? sparse.size : bytes.size(); }

    static uint32_t bit(device_query_t q) { return 1u << q; }

    std::vector<uint8_t> bytes;
    sparse_image_t sparse; // used when its size is not 0
    uint32_t sector_size;
    bool strict_alignment = false; // offset and count in whole sectors, else ERROR_INVALID_PARAMETER
    bool strict_memory = false;    // buffer on a sector boundary, else ERROR_INVALID_PARAMETER
    std::set<uint64_t> bad_sectors; // a read touching one fails with ERROR_CRC
    uint32_t failing_queries = 0;   // bit(query) set: that query fails
    device_facts_t facts;           // what the queries answer (size and sector size preset)
    uint64_t reads = 0;             // reads that reached the device
    std::vector<std::pair<uint64_t, uint32_t>> read_log; // (position, count) of each

    // A worn area, as a failing disk has: a read that touches [slow_from, slow_to)
    // takes slow_ms longer, and after hold() it waits until release(). Each such read
    // is counted in slow_reads, and in slow_reads_after when it begins while after()
    // answers true (after a stop, say). The area and after() are set before the reads
    // that meet them run; slow_ms, hold and release may come while reads run.
    uint64_t slow_from = 0, slow_to = 0;
    std::atomic<uint32_t> slow_ms{0};
    std::function<bool()> after;
    std::atomic<uint64_t> slow_reads{0}, slow_reads_after{0};
    void hold();
    void release();
    // True while a read in the worn area waits for release.
    bool holding();

private:
    void slow_down(uint64_t pos, uint32_t count);
    std::mutex m_hold_mx;
    std::condition_variable m_hold_cv;
    bool m_hold = false;
    bool m_waiting = false;
};

// Registers a new fake device under `path` and keeps it there until the returned
// guard is destroyed.
struct fake_device_guard {
    std::string path;
    std::shared_ptr<fake_device> device;
    fake_device_guard(const std::string &path, std::vector<uint8_t> bytes, uint32_t sector_size = 512);
    // A device made otherwise (from a sparse image, say).
    fake_device_guard(const std::string &path, std::shared_ptr<fake_device> device);
    ~fake_device_guard();
    fake_device_guard(const fake_device_guard &) = delete;
    fake_device_guard &operator=(const fake_device_guard &) = delete;
    fake_device *operator->() const { return device.get(); }
};

// Bytes whose every position tells where it is: byte i holds (i * 7 + i / 251) & 0xff.
std::vector<uint8_t> patterned_bytes(size_t size);

} // namespace testsupport
