#pragma once
// A fake device for tests: bytes in memory registered under a device path such as
// "\\.\Q:", so CreateFileA opens it and the real device back end reads it. It can
// fail chosen sectors (the whole read fails, as a device read does), fail chosen
// queries, refuse reads that are not whole sectors and, separately, buffers that are
// not sector-aligned (as Windows does for raw volumes). Its bytes are a vector, or a
// sparse image (a volume of gigabytes that holds little).
#include "platform/inproc_device.h"
#include "support/sparse_image.h"

#include <cstdint>
#include <memory>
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
