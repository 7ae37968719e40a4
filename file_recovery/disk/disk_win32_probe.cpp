// What a freshly opened device says about itself: sector size, geometry, size, and the
// model, serial number and firmware texts. Each has its chain of fallbacks.
#include "file_recovery/disk/disk_win32.h"

#include "file_recovery/disk/alloc.h"
#include "file_recovery/disk/log.h"
#include "file_recovery/disk/str_util.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

// Fills g with the extended geometry. The struct is zeroed first, so a failed call leaves zeros;
// the result only tells whether the control call succeeded.
static bool query_geometry_ex(HANDLE handle, DISK_GEOMETRY_EX *g)
{
    DWORD got = 0;
    memset(g, 0, sizeof(*g));
    return DeviceIoControl(handle, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, g, sizeof(*g), &got, nullptr) != 0;
}

static bool query_geometry(HANDLE handle, DISK_GEOMETRY *g)
{
    DWORD got = 0;
    memset(g, 0, sizeof(*g));
    return DeviceIoControl(handle, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, g, sizeof(*g), &got, nullptr) != 0;
}

// Accepts a reported sector size from 1 up to the fixed ceiling; zero or a larger value sends the
// caller on to its next source.
static bool plausible_sector_size(DWORD n)
{
    return n >= 1 && n <= 0x1000000;
}

// Takes the first plausible bytes-per-sector from the extended geometry, then from the plain
// geometry, then from trial reads. It falls back to 512 when even a 4096-byte read does not come
// back whole.
uint32_t disk_get_sector_size_win32(HANDLE handle, const char *, int)
{
    DISK_GEOMETRY_EX gx;
    if (query_geometry_ex(handle, &gx) && plausible_sector_size(gx.Geometry.BytesPerSector))
        return gx.Geometry.BytesPerSector;
    DISK_GEOMETRY g;
    if (query_geometry(handle, &g) && plausible_sector_size(g.BytesPerSector))
        return g.BytesPerSector;
    // Trial reads from where the handle stands after the open (the start); a device
    // that wants whole sectors refuses the smaller sizes. Aligned for devices that
    // also want aligned memory.
    alignas(4096) static thread_local uint8_t buffer[4096];
    // Tries 512, 1024, 2048 and 4096 in turn, and keeps the first size whose read returns exactly
    // that many bytes.
    for (uint32_t size = 512; size <= 4096; size *= 2) {
        memset(buffer, 0, sizeof(buffer));
        DWORD got = 0;
        if (ReadFile(handle, buffer, size, &got, nullptr) && got == size)
            return size;
    }
    return 512;
}

// Fills cylinders, heads and sectors per head. A record whose sectors per head is already non-zero
// keeps the geometry it has.
void disk_get_geometry_win32(disk_dev_t *disk, HANDLE handle, int verbose)
{
    if (disk->sectors_per_head != 0)
        return;
    // A geometry counts only with both counts: a zero head count would divide by zero.
    DISK_GEOMETRY_EX gx;
    if (query_geometry_ex(handle, &gx) && gx.Geometry.SectorsPerTrack != 0 && gx.Geometry.TracksPerCylinder != 0) {
        disk->cylinders = static_cast<uint32_t>(gx.Geometry.Cylinders.QuadPart);
        disk->heads_per_cylinder = gx.Geometry.TracksPerCylinder;
        disk->sectors_per_head = gx.Geometry.SectorsPerTrack;
        if (verbose > 1)
            log_message(LOG_LEVEL_DEVICE, "IOCTL_DISK_GET_DRIVE_GEOMETRY_EX %s Ok (%lu, %u, %u)\n", disk->device,
                        static_cast<unsigned long>(disk->cylinders), disk->heads_per_cylinder,
                        disk->sectors_per_head);
        return;
    }
    DISK_GEOMETRY g;
    if (query_geometry(handle, &g) && g.SectorsPerTrack != 0 && g.TracksPerCylinder != 0) {
        disk->cylinders = static_cast<uint32_t>(g.Cylinders.QuadPart);
        disk->heads_per_cylinder = g.TracksPerCylinder;
        disk->sectors_per_head = g.SectorsPerTrack;
        if (verbose > 1)
            log_message(LOG_LEVEL_DEVICE, "IOCTL_DISK_GET_DRIVE_GEOMETRY %s Ok (%lu, %u, %u)\n", disk->device,
                        static_cast<unsigned long>(disk->cylinders), disk->heads_per_cylinder,
                        disk->sectors_per_head);
        return;
    }
    // With no usable geometry, one head and one sector per head keep the divisors non-zero;
    // cylinders stays 0.
    disk->cylinders = 0;
    disk->heads_per_cylinder = 1;
    disk->sectors_per_head = 1;
}

// Reads the size the handle reports as a file. A result of 0 stands for failure, so the caller
// moves on to its next source.
static uint64_t filewin32_getfilesize(HANDLE handle, const char *device)
{
    DWORD high = 0;
    DWORD low = GetFileSize(handle, &high);
    // The low word can legitimately equal INVALID_FILE_SIZE, so only a non-zero last error marks a
    // failure.
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
        log_message(LOG_LEVEL_ERROR, "filewin32_getfilesize(%s) GetFileSize err %s\n", device,
                    win32_error_text(GetLastError()));
        return 0;
    }
    uint64_t size = (static_cast<uint64_t>(high) << 32) | low;
    log_message(LOG_LEVEL_DEVICE, "filewin32_getfilesize(%s)=%" PRIu64 "\n", device, size);
    return size;
}

// Moves the handle to its end and takes that position as the size. The handle stays there; the
// transfers are unaffected, because each one seeks to an absolute position first.
static uint64_t filewin32_setfilepointer(HANDLE handle, const char *device)
{
    LONG high = 0;
    DWORD low = SetFilePointer(handle, 0, &high, FILE_END);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) {
        log_message(LOG_LEVEL_ERROR, "filewin32_setfilepointer(%s) SetFilePointer err %s\n", device,
                    win32_error_text(GetLastError()));
        return 0;
    }
    // high goes through uint32_t first so its sign cannot spread into the upper bits; for example,
    // high 1 and low 0 give 4294967296.
    uint64_t size = (static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low;
    log_message(LOG_LEVEL_DEVICE, "filewin32_setfilepointer(%s)=%" PRIu64 "\n", device, size);
    return size;
}

// Tries five sources in order: the length control code, the file size, the volume's total bytes,
// the extended geometry's disk size, and the end position. The first non-zero answer wins.
uint64_t disk_get_size_win32(HANDLE handle, const char *device, int verbose)
{
    GET_LENGTH_INFORMATION length = {};
    DWORD got = 0;
    if (DeviceIoControl(handle, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof(length), &got, nullptr)) {
        uint64_t size = static_cast<uint64_t>(length.Length.QuadPart);
        log_message(LOG_LEVEL_INFO, "disk_get_size_win32 IOCTL_DISK_GET_LENGTH_INFO(%s)=%" PRIu64 "\n", device, size);
        // A success that reports zero bytes is treated like a failure, so the next source gets its
        // turn.
        if (size != 0)
            return size;
    }
    if (uint64_t size = filewin32_getfilesize(handle, device))
        return size;
    // The volume query uses the device name past its first four characters, so a name shorter than
    // five characters skips this source.
    if (strlen(device) >= 5) {
        ULARGE_INTEGER total = {};
        if (GetDiskFreeSpaceExA(device + 4, nullptr, &total, nullptr) && total.QuadPart != 0) {
            if (verbose > 1)
                log_message(LOG_LEVEL_INFO, "disk_get_size_win32 GetDiskFreeSpaceEx %s: %" PRIu64 "\n", device,
                            static_cast<uint64_t>(total.QuadPart));
            return total.QuadPart;
        }
    }
    DISK_GEOMETRY_EX gx;
    if (query_geometry_ex(handle, &gx) && gx.DiskSize.QuadPart != 0) {
        if (verbose > 1)
            log_message(LOG_LEVEL_INFO, "disk_get_size_win32 IOCTL_DISK_GET_DRIVE_GEOMETRY_EX %s: %" PRIu64 "\n",
                        device, static_cast<uint64_t>(gx.DiskSize.QuadPart));
        return static_cast<uint64_t>(gx.DiskSize.QuadPart);
    }
    return filewin32_setfilepointer(handle, device);
}

// The text at a descriptor offset, when the offset lies inside what was returned.
static char *descriptor_text(uint8_t *reply, DWORD offset, DWORD returned)
{
    return offset != 0 && offset < returned ? reinterpret_cast<char *>(reply + offset) : nullptr;
}

static size_t trimmed_length(const char *text)
{
    size_t n = strlen(text);
    while (n > 0 && text[n - 1] == ' ')
        n--;
    return n;
}

// Asks the storage stack for its device descriptor and copies out the serial number, the firmware
// revision, and a model text built from vendor and product. A failed query leaves the record as it
// was.
void disk_get_model_win32(disk_dev_t *disk, HANDLE handle, int verbose)
{
    const DWORD reply_size = 10240;
    auto *reply = static_cast<uint8_t *>(zalloc_or_die(reply_size));
    STORAGE_PROPERTY_QUERY query = {}; // device property, standard query
    DWORD got = 0;
    // The reply length passed is one byte short of the buffer, so a terminating zero always fits
    // after what came back.
    if (!DeviceIoControl(handle, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), reply, reply_size - 1, &got,
                         nullptr)) {
        free(reply);
        return;
    }
    if (got > reply_size - 1)
        got = reply_size - 1;
    if (verbose > 1) {
        log_message(LOG_LEVEL_INFO, "IOCTL_STORAGE_QUERY_PROPERTY:\n");
        dump_hex(reply, got);
    }
    // Ends the last string in the reply, since the texts the offsets point at are read up to a
    // zero byte.
    reply[got] = 0;
    STORAGE_DEVICE_DESCRIPTOR d;
    memcpy(&d, reply, sizeof(d)); // the reply buffer is zeroed past what came back
    char *vendor = descriptor_text(reply, d.VendorIdOffset, got);
    char *product = descriptor_text(reply, d.ProductIdOffset, got);
    char *revision = descriptor_text(reply, d.ProductRevisionOffset, got);
    char *serial = descriptor_text(reply, d.SerialNumberOffset, got);
    if (serial != nullptr)
        disk->serial_no = trim_dup(serial);
    if (revision != nullptr)
        disk->firmware_text = trim_dup(revision);
    size_t vendor_len = vendor != nullptr ? trimmed_length(vendor) : 0;
    size_t product_len = product != nullptr ? trimmed_length(product) : 0;
    if (vendor_len + product_len != 0) {
        // Makes room for vendor, one blank, product and the terminator. For example, vendor "ABC
        // " and product "XYZ" trim to 3 and 3, giving 8 bytes and the text "ABC XYZ".
        auto *model = static_cast<char *>(zalloc_or_die(vendor_len + product_len + 2));
        char *p = model;
        if (vendor_len != 0) {
            memcpy(p, vendor, vendor_len);
            p += vendor_len;
            *p++ = ' ';
        }
        if (product_len != 0)
            memcpy(p, product, product_len);
        disk->model = model;
    }
    free(reply);
}
