/*
 * Serves a test device from memory through the in-process device interface. Reads copy from a byte
 * vector or a sparse image after checks for alignment, the end and bad sectors, and queries answer
 * a preset fact record unless their bit is set to fail. Reads that overlap the worn area pass
 * through slow_down, where a test thread can stop them with hold() and let them go with release(),
 * while holding() reports whether one is waiting. The guard keeps a device registered under a path
 * for its own lifetime.
 */
#include "support/fake_device.h"

#include "platform/win32.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace testsupport {

fake_device::fake_device(std::vector<uint8_t> data, uint32_t ss) : bytes(std::move(data)), sector_size(ss)
{
    // The size comes from the vector here; the sparse constructor sets it again once its image is
    // in place.
    facts.size = size();
    facts.sector_size = ss;
    facts.has_descriptor = true;
    facts.vendor = "FAKE    ";
    facts.product = "Test Disk       ";
    facts.revision = "1.0 ";
    facts.serial = "  FK-0001  ";
}

fake_device::fake_device(sparse_image_t image, uint32_t ss) : fake_device(std::vector<uint8_t>(), ss)
{
    sparse = std::move(image);
    facts.size = size();
}

bool fake_device::read(void *buffer, uint32_t count, uint64_t pos, uint32_t *done, uint32_t *error)
{
    *done = 0;
    // Refused reads return before anything is counted, so they appear neither in reads nor in
    // read_log.
    if ((strict_alignment && (pos % sector_size != 0 || count % sector_size != 0)) ||
        (strict_memory && reinterpret_cast<uintptr_t>(buffer) % sector_size != 0)) {
        *error = ERROR_INVALID_PARAMETER;
        return false;
    }
    reads++;
    read_log.emplace_back(pos, count);
    // Tests whether [pos, pos + count) overlaps [slow_from, slow_to); with both bounds at 0, no
    // read is slowed.
    if (pos < slow_to && slow_from < pos + count)
        slow_down(pos, count);
    // *done stays 0 and the buffer is left untouched.
    if (pos >= size())
        return true; // past the end: nothing, no error
    uint64_t n = std::min<uint64_t>(count, size() - pos);
    // Any bad sector in the clamped range fails the whole read with nothing copied. For example,
    // pos 1000 with 100 bytes at 512-byte sectors checks sectors 1 and 2.
    for (uint64_t s = pos / sector_size; s * sector_size < pos + n; s++) {
        if (bad_sectors.count(s) != 0) {
            *error = ERROR_CRC;
            return false;
        }
    }
    if (sparse.size != 0)
        sparse_image_read(sparse, pos, buffer, n);
    else
        memcpy(buffer, bytes.data() + pos, n);
    *done = static_cast<uint32_t>(n);
    return true;
}

void fake_device::slow_down(uint64_t, uint32_t)
{
    slow_reads++;
    if (after && after())
        slow_reads_after++;
    // The delay comes before the hold, so a held read has already slept.
    if (const uint32_t ms = slow_ms.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    std::unique_lock<std::mutex> lock(m_hold_mx);
    // m_waiting is raised only while a hold is on, and the wait returns at once when none is;
    // release() clears m_hold and wakes every waiting read.
    m_waiting = m_hold;
    m_hold_cv.notify_all();
    m_hold_cv.wait(lock, [this] { return !m_hold; });
    m_waiting = false;
}

void fake_device::hold()
{
    std::lock_guard<std::mutex> lock(m_hold_mx);
    m_hold = true;
}

void fake_device::release()
{
    std::lock_guard<std::mutex> lock(m_hold_mx);
    m_hold = false;
    m_hold_cv.notify_all();
}

bool fake_device::holding()
{
    std::lock_guard<std::mutex> lock(m_hold_mx);
    return m_waiting;
}

bool fake_device::query(device_query_t q, device_facts_t *out, uint32_t *error)
{
    // Only the failing-query mask decides the outcome; every other query gets the whole facts
    // record.
    if ((failing_queries & bit(q)) != 0) {
        *error = ERROR_INVALID_FUNCTION;
        return false;
    }
    *out = facts;
    return true;
}

fake_device_guard::fake_device_guard(const std::string &p, std::vector<uint8_t> data, uint32_t ss)
    : path(p), device(std::make_shared<fake_device>(std::move(data), ss))
{
    // The device stays registered under path until the guard's destructor unregisters it.
    inproc_device_register(path, device);
}

fake_device_guard::fake_device_guard(const std::string &p, std::shared_ptr<fake_device> d)
    : path(p), device(std::move(d))
{
    inproc_device_register(path, device);
}

fake_device_guard::~fake_device_guard()
{
    inproc_device_unregister(path);
}

std::vector<uint8_t> patterned_bytes(size_t size)
{
    std::vector<uint8_t> b(size);
    for (size_t i = 0; i < size; i++)
        b[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xff);
    return b;
}

} // namespace testsupport
