// DeviceIoControl (geometry, geometry-ex, length, storage property) and
// GetDiskFreeSpaceExA.
#include "platform/block_device.h"
#include "platform/handle_table.h"
#include "platform/path.h"
#include "platform/volume_map.h"
#include "platform/win32.h"

#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

// Records the error code and returns FALSE, which every failure path below relies on.
BOOL fail(DWORD code)
{
    SetLastError(code);
    return 0;
}

// The facts a handle answers a query with.
bool handle_facts(handle_obj_t &obj, device_query_t query, device_facts_t *facts, DWORD *error)
{
    // Facts come from the in-process device's own answer, from sysfs alone when the handle has
    // only a folder, from sysfs plus ioctls on an open block device, or from fstat for an image
    // file.
    switch (obj.kind) {
    case handle_obj_t::KIND_INPROC: {
        uint32_t e = 0;
        bool ok = obj.inproc->query(query, facts, &e);
        *error = e;
        return ok;
    }
    case handle_obj_t::KIND_QUERY:
        *facts = sysfs_device_facts(obj.sys_dir);
        return true;
    case handle_obj_t::KIND_BLOCK:
        *facts = block_device_facts(obj.fd, obj.sys_dir);
        return true;
    case handle_obj_t::KIND_FILE: {
        // An image file: 512-byte sectors, 255 heads, 63 sectors per track.
        struct stat st;
        if (fstat(obj.fd, &st) != 0) {
            *error = win32_error_from_errno(errno);
            return false;
        }
        *facts = device_facts_t();
        // Only the size comes from the file. Every other fact keeps its device_facts_t default.
        facts->size = static_cast<uint64_t>(st.st_size);
        return true;
    }
    }
    *error = ERROR_INVALID_HANDLE;
    return false;
}

DISK_GEOMETRY geometry_of(const device_facts_t &f)
{
    DISK_GEOMETRY g = {};
    uint64_t per_cylinder = static_cast<uint64_t>(f.heads) * f.sectors_per_track * f.sector_size;
    // When no cylinder count is given, it is derived as size / (heads × sectors × sector size),
    // with a partial cylinder dropped. With 255 × 63 × 512 = 8225280 bytes per cylinder, a
    // 16450560-byte disk has 2 cylinders.
    uint64_t cylinders = f.cylinders != 0 ? f.cylinders : (per_cylinder != 0 ? f.size / per_cylinder : 0);
    g.Cylinders.QuadPart = static_cast<int64_t>(cylinders);
    g.MediaType = f.media_type;
    g.TracksPerCylinder = f.heads;
    g.SectorsPerTrack = f.sectors_per_track;
    g.BytesPerSector = f.sector_size;
    return g;
}

// STORAGE_DEVICE_DESCRIPTOR followed by its NUL-terminated texts.
std::vector<uint8_t> device_descriptor(const device_facts_t &f)
{
    // The fixed part ends where RawDeviceProperties begins. Each non-empty text is appended after
    // it with a NUL, and its offset is recorded. An empty text keeps offset 0.
    const size_t header = offsetof(STORAGE_DEVICE_DESCRIPTOR, RawDeviceProperties);
    std::vector<uint8_t> bytes(header, 0);
    auto add = [&bytes](const std::string &text) -> DWORD {
        if (text.empty())
            return 0;
        DWORD at = static_cast<DWORD>(bytes.size());
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
        return at;
    };
    STORAGE_DEVICE_DESCRIPTOR d = {};
    d.VendorIdOffset = add(f.vendor);
    d.ProductIdOffset = add(f.product);
    d.ProductRevisionOffset = add(f.revision);
    d.SerialNumberOffset = add(f.serial);
    d.Version = sizeof(STORAGE_DEVICE_DESCRIPTOR);
    // Size counts the header plus every appended text.
    d.Size = static_cast<DWORD>(bytes.size());
    d.RemovableMedia = f.media_type == RemovableMedia ? 1 : 0;
    // Only the fixed part is written over the zeroed header; the texts after it stay in place.
    memcpy(bytes.data(), &d, header);
    return bytes;
}

// "X:" or "X:" and one separator.
char drive_root_letter(const char *path)
{
    // Accepts "C:", "c:", "C:\" and "C:/" and upper-cases the letter. path[3] is read only after
    // path[2] has been seen to be a separator, so a two-character path is never read past its NUL.
    if (!isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':')
        return 0;
    if (path[2] == '\0' || ((path[2] == '\\' || path[2] == '/') && path[3] == '\0'))
        return static_cast<char>(toupper(static_cast<unsigned char>(path[0])));
    return 0;
}

} // namespace

BOOL DeviceIoControl(HANDLE h, DWORD code, void *in, DWORD in_size, void *out, DWORD out_size, DWORD *returned,
                     void *)
{
    // Zeroed first, so every failure reports 0 bytes returned.
    if (returned != nullptr)
        *returned = 0;
    std::shared_ptr<handle_obj_t> obj = handle_lookup(h);
    if (!obj)
        return 0;
    // A null buffer is accepted only with size 0, and that still fails at the size check below
    // because every query needs more than 0 bytes.
    if (out == nullptr && out_size != 0)
        return fail(ERROR_INVALID_PARAMETER);
    device_query_t query;
    DWORD need;
    switch (code) {
    case IOCTL_DISK_GET_DRIVE_GEOMETRY:
        query = DEVICE_QUERY_GEOMETRY;
        need = sizeof(DISK_GEOMETRY);
        break;
    case IOCTL_DISK_GET_DRIVE_GEOMETRY_EX:
        query = DEVICE_QUERY_GEOMETRY_EX;
        // Only the fixed part up to Data is required and written. No partition or detection data
        // follows it.
        need = offsetof(DISK_GEOMETRY_EX, Data);
        break;
    case IOCTL_DISK_GET_LENGTH_INFO:
        query = DEVICE_QUERY_LENGTH;
        need = sizeof(GET_LENGTH_INFORMATION);
        break;
    case IOCTL_STORAGE_QUERY_PROPERTY: {
        query = DEVICE_QUERY_STORAGE_PROPERTY;
        need = 8; // the descriptor's Version and Size at least
        STORAGE_PROPERTY_QUERY q = {};
        // The input must hold at least PropertyId and QueryType, the bytes before
        // AdditionalParameters.
        if (in == nullptr || in_size < offsetof(STORAGE_PROPERTY_QUERY, AdditionalParameters))
            return fail(ERROR_INVALID_PARAMETER);
        memcpy(&q, in, offsetof(STORAGE_PROPERTY_QUERY, AdditionalParameters));
        if (q.PropertyId != 0 || q.QueryType != 0)
            return fail(ERROR_NOT_SUPPORTED); // only the device descriptor, standard query
        break;
    }
    default:
        return fail(ERROR_INVALID_FUNCTION);
    }
    // The buffer size is checked before the device is queried, so a buffer that is too small fails
    // without touching the device.
    if (out_size < need)
        return fail(ERROR_INSUFFICIENT_BUFFER);
    device_facts_t facts;
    DWORD error = 0;
    if (!handle_facts(*obj, query, &facts, &error))
        return fail(error);
    DWORD got = need;
    if (query == DEVICE_QUERY_GEOMETRY) {
        DISK_GEOMETRY g = geometry_of(facts);
        memcpy(out, &g, sizeof(g));
    } else if (query == DEVICE_QUERY_GEOMETRY_EX) {
        DISK_GEOMETRY_EX g = {};
        g.Geometry = geometry_of(facts);
        g.DiskSize.QuadPart = static_cast<int64_t>(facts.size);
        // Copies just the fixed part, matching need.
        memcpy(out, &g, need);
    } else if (query == DEVICE_QUERY_LENGTH) {
        GET_LENGTH_INFORMATION l = {};
        l.Length.QuadPart = static_cast<int64_t>(facts.size);
        memcpy(out, &l, sizeof(l));
    } else {
        // File handles, and facts marked as having no descriptor, are refused.
        if (obj->kind == handle_obj_t::KIND_FILE || !facts.has_descriptor)
            return fail(ERROR_INVALID_FUNCTION); // a file has no storage descriptor
        std::vector<uint8_t> d = device_descriptor(facts);
        // A buffer shorter than the descriptor gets a truncated copy. Since need is 8, a caller
        // always receives at least Version and Size, and can read Size to learn how much room to
        // ask for.
        got = static_cast<DWORD>(d.size() < out_size ? d.size() : out_size);
        memcpy(out, d.data(), got);
    }
    if (returned != nullptr)
        *returned = got;
    SetLastError(ERROR_SUCCESS);
    return 1;
}

BOOL GetDiskFreeSpaceExA(const char *path, ULARGE_INTEGER *free_to_caller, ULARGE_INTEGER *total,
                         ULARGE_INTEGER *total_free)
{
    if (path == nullptr)
        return fail(ERROR_INVALID_PARAMETER);
    uint64_t avail = 0, size = 0, free_bytes = 0;
    // A bare drive root asks about the whole volume behind the letter. Any other path goes to
    // statvfs on its host path.
    if (char letter = drive_root_letter(path)) {
        std::string device = std::string("\\\\.\\") + letter + ":";
        if (std::shared_ptr<inproc_device> dev = inproc_device_find(device)) {
            device_facts_t facts;
            uint32_t error = 0;
            if (!dev->query(DEVICE_QUERY_FREE_SPACE, &facts, &error))
                return fail(error);
            // Only the total size is reported here; the free counts stay 0.
            size = facts.size;
        } else {
            std::string target = volume_map_target(letter);
            if (target.empty())
                return fail(ERROR_PATH_NOT_FOUND);
            int fd = open(target.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return fail(win32_error_from_errno(errno));
            struct stat st;
            bool ok = fstat(fd, &st) == 0;
            // A block device's size comes from BLKGETSIZE64, and an image file's size from its
            // length. Either way, avail and free stay 0.
            if (ok && S_ISBLK(st.st_mode))
                ok = ioctl(fd, BLKGETSIZE64, &size) == 0;
            else if (ok)
                size = static_cast<uint64_t>(st.st_size);
            // errno is saved before close, because close may overwrite it.
            int err = errno;
            close(fd);
            if (!ok)
                return fail(win32_error_from_errno(err));
        }
    } else {
        struct statvfs vfs;
        if (statvfs(host_path(path).c_str(), &vfs) != 0)
            return fail(win32_error_from_errno(errno));
        // Block counts are converted to bytes using the fragment size f_frsize.
        avail = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
        size = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
        free_bytes = static_cast<uint64_t>(vfs.f_bfree) * vfs.f_frsize;
    }
    // Every output pointer is optional; a null one is simply skipped.
    if (free_to_caller != nullptr)
        free_to_caller->QuadPart = avail;
    if (total != nullptr)
        total->QuadPart = size;
    if (total_free != nullptr)
        total_free->QuadPart = free_bytes;
    SetLastError(ERROR_SUCCESS);
    return 1;
}
