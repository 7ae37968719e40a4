/*
 * Stands in for the disk serial query's create, ioctl and close calls: each call records its
 * arguments in one global FakeDisk and answers from it. FakeDiskScope resets that record and
 * installs the three calls, then puts the previous set back; fake_disk_answer fills the output
 * that the query returns.
 */
#include "fake_disk.h"

#include <algorithm>
#include <cstring>

namespace {

FakeDisk g_fake;
HANDLE const kFakeHandle = reinterpret_cast<HANDLE>(static_cast<intptr_t>(0x5eed));

HANDLE fake_create(const wchar_t *path, DWORD access, DWORD share, void *, DWORD creation, DWORD, HANDLE)
{
    g_fake.opens++;
    g_fake.path = path;
    g_fake.access = access;
    g_fake.share = share;
    g_fake.creation = creation;
    // Arguments are recorded even when the open is made to fail.
    return g_fake.openFails ? INVALID_HANDLE_VALUE : kFakeHandle;
}

BOOL fake_ioctl(HANDLE h, DWORD code, void *in, DWORD in_size, void *out, DWORD out_size, DWORD *returned, void *)
{
    g_fake.queries++;
    g_fake.code = code;
    const uint8_t *q = static_cast<const uint8_t *>(in);
    g_fake.query.assign(q, q + in_size);
    if (h != kFakeHandle || g_fake.queryFails)
        return 0;
    // A caller area smaller than output gets only its first out_size bytes, while *returned still
    // reports the full count.
    std::memcpy(out, g_fake.output.data(), std::min<size_t>(out_size, g_fake.output.size()));
    *returned = g_fake.returned;
    return 1;
}

BOOL fake_close(HANDLE h)
{
    g_fake.closes++;
    return h == kFakeHandle;
}

const DiskQueryCalls kFakeCalls = {fake_create, fake_ioctl, fake_close};

} // namespace

FakeDiskScope::FakeDiskScope()
{
    // Only one FakeDisk exists, so a second live scope would reset the record the first one uses.
    g_fake = FakeDisk();
    before_ = SetDiskQueryCalls(&kFakeCalls);
}

FakeDiskScope::~FakeDiskScope()
{
    SetDiskQueryCalls(before_);
}

FakeDisk &FakeDiskScope::disk()
{
    return g_fake;
}

void fake_disk_answer(FakeDisk &disk, const std::string &serial, uint32_t offset)
{
    const size_t header = 40; // the descriptor's fixed part
    // With offset 48 and serial "ZX9876", 48 + 6 + 1 = 55 zeroed bytes, the last being the
    // terminating zero; offset 0 gives only the 40-byte fixed part.
    disk.output.assign(std::max(header, offset ? offset + serial.size() + 1 : 0), 0);
    uint32_t size = static_cast<uint32_t>(disk.output.size());
    std::memcpy(disk.output.data() + 0, "\x28\0\0\0", 4); // Version
    std::memcpy(disk.output.data() + 4, &size, 4);       // Size
    std::memcpy(disk.output.data() + 24, &offset, 4);    // SerialNumberOffset
    if (offset) // 0: the disk has no serial field
        std::memcpy(disk.output.data() + offset, serial.data(), serial.size());
    disk.returned = size;
}
