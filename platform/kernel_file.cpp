// CreateFileA/W, ReadFile, WriteFile, SetFilePointer, GetFileSize, FlushFileBuffers and
// CloseHandle over file descriptors, block devices and in-process devices.
#include "platform/block_device.h"
#include "platform/handle_table.h"
#include "platform/path.h"
#include "platform/text_convert.h"
#include "platform/volume_map.h"
#include "platform/volume_read.h"
#include "platform/win32.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Any one of these bits in desired_access counts as a request to read or to write. The bit marked
// GENERIC_ALL is in both sets, so it asks for both.
const DWORD READ_RIGHTS = GENERIC_READ | FILE_READ_DATA | 0x10000000u /* GENERIC_ALL */;
const DWORD WRITE_RIGHTS = GENERIC_WRITE | FILE_WRITE_DATA | FILE_APPEND_DATA | 0x10000000u;
// Paths with this prefix go to open_device_path, which also checks the longer PhysicalDrive form.
const char DEVICE_PREFIX[] = "\\\\.\\";
const char PHYSICAL_PREFIX[] = "\\\\.\\PhysicalDrive";

HANDLE fail(DWORD code)
{
    SetLastError(code);
    return INVALID_HANDLE_VALUE;
}

HANDLE fail_errno()
{
    return fail(win32_error_from_errno(errno));
}

// The last error is set after the insert, so a successful open reports ERROR_SUCCESS, or
// ERROR_ALREADY_EXISTS when open_file_path passes it.
HANDLE finish(std::shared_ptr<handle_obj_t> obj, DWORD last_error = ERROR_SUCCESS)
{
    HANDLE h = handle_insert(std::move(obj));
    SetLastError(last_error);
    return h;
}

// Opens a volume's target read-only: a block device or an image file.
HANDLE open_device_node(const std::string &node, bool can_read)
{
    auto obj = std::make_shared<handle_obj_t>();
    obj->fd = open(node.c_str(), O_RDONLY | O_CLOEXEC);
    if (obj->fd < 0)
        return fail_errno();
    struct stat st;
    // An early return drops obj, and its destructor closes the descriptor that was just opened.
    if (fstat(obj->fd, &st) != 0)
        return fail_errno();
    // A block device keeps its sysfs folder for later queries. An image file stays KIND_FILE.
    if (S_ISBLK(st.st_mode)) {
        obj->kind = handle_obj_t::KIND_BLOCK;
        obj->sys_dir = sysfs_dir_of_devnum(st.st_rdev);
    } else if (S_ISREG(st.st_mode)) {
        obj->kind = handle_obj_t::KIND_FILE;
    } else {
        return fail(ERROR_FILE_NOT_FOUND); // a folder or anything else is no volume
    }
    obj->can_read = can_read;
    volume_handle_open(obj.get());
    return finish(std::move(obj));
}

HANDLE open_physical_drive(const char *number, bool can_read)
{
    // Only one to three decimal digits pass. "", "1a" and "1234" are not found, so strtoul never
    // sees a sign, spaces or an overflowing value.
    if (*number == '\0' || strlen(number) > 3 || strspn(number, "0123456789") != strlen(number))
        return fail(ERROR_FILE_NOT_FOUND);
    size_t n = strtoul(number, nullptr, 10);
    std::vector<std::string> names = physical_disk_names();
    // n indexes physical_disk_names(), so PhysicalDrive2 with only two disks listed is not found.
    if (n >= names.size())
        return fail(ERROR_FILE_NOT_FOUND);
    char buf[PATH_MAX];
    std::string link = std::string(SYSFS_ROOT) + "/class/block/" + names[n];
    // If realpath fails, dir stays empty and a query handle is still made with no sysfs folder.
    std::string dir = realpath(link.c_str(), buf) ? std::string(buf) : std::string();
    if (!can_read) {
        // Queries only: answered from sysfs, the device node stays closed.
        auto obj = std::make_shared<handle_obj_t>();
        obj->kind = handle_obj_t::KIND_QUERY;
        obj->sys_dir = dir;
        return finish(std::move(obj));
    }
    std::string node = names[n];
    // A sysfs name such as "a!b" opens /dev/a/b.
    std::replace(node.begin(), node.end(), '!', '/'); // sysfs spells '/' as '!'
    return open_device_node("/dev/" + node, true);
}

HANDLE open_device_path(const char *path, bool want_read, bool want_write)
{
    // A registered in-process path is checked before letters and physical drives, so it shadows
    // them.
    if (std::shared_ptr<inproc_device> dev = inproc_device_find(path)) {
        if (want_write)
            return fail(ERROR_ACCESS_DENIED);
        auto obj = std::make_shared<handle_obj_t>();
        obj->kind = handle_obj_t::KIND_INPROC;
        obj->inproc = std::move(dev);
        obj->can_read = want_read;
        return finish(std::move(obj));
    }
    // An unmapped letter reports not found before the write check, so a write to it gives
    // ERROR_FILE_NOT_FOUND, not ERROR_ACCESS_DENIED.
    if (char letter = volume_path_letter(path)) {
        std::string target = volume_map_target(letter);
        if (target.empty())
            return fail(ERROR_FILE_NOT_FOUND);
        if (want_write)
            return fail(ERROR_ACCESS_DENIED); // volumes are read-only
        return open_device_node(target, want_read);
    }
    if (strncmp(path, PHYSICAL_PREFIX, sizeof(PHYSICAL_PREFIX) - 1) == 0) {
        if (want_write)
            return fail(ERROR_ACCESS_DENIED);
        return open_physical_drive(path + sizeof(PHYSICAL_PREFIX) - 1, want_read);
    }
    return fail(ERROR_FILE_NOT_FOUND);
}

HANDLE open_file_path(const char *path, bool want_read, bool want_write, DWORD creation)
{
    std::string p = host_path(path);
    struct stat st;
    // Whether the file existed before the open is recorded here. It drives both the device write
    // refusal and the ERROR_ALREADY_EXISTS report at the end.
    bool existed = stat(p.c_str(), &st) == 0;
    // Nothing in the system writes to a device: block devices and the files that a
    // letter maps to are read-only whatever path reaches them.
    if (want_write && existed && (S_ISBLK(st.st_mode) || (S_ISREG(st.st_mode) && volume_map_is_target(st))))
        return fail(ERROR_ACCESS_DENIED);
    // Each Windows disposition maps to open flags. CREATE_NEW uses O_CREAT | O_EXCL, so an
    // existing file fails with EEXIST. Any unknown disposition is refused.
    int flags = O_CLOEXEC;
    switch (creation) {
    case CREATE_NEW:
        flags |= O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
        flags |= O_CREAT | O_TRUNC;
        break;
    case OPEN_EXISTING:
        break;
    case OPEN_ALWAYS:
        flags |= O_CREAT;
        break;
    case TRUNCATE_EXISTING:
        flags |= O_TRUNC;
        break;
    default:
        return fail(ERROR_INVALID_PARAMETER);
    }
    // Truncating needs a write right, so a read-only open never empties a file.
    if ((flags & O_TRUNC) != 0 && !want_write)
        return fail(ERROR_ACCESS_DENIED);
    // With no rights asked, O_PATH gives a descriptor that only names the file. When creating,
    // O_RDONLY is used instead, because O_PATH would ignore O_CREAT.
    if (want_read && want_write)
        flags |= O_RDWR;
    else if (want_write)
        flags |= O_WRONLY;
    else if (want_read || (flags & O_CREAT) != 0)
        flags |= O_RDONLY;
    else
        flags |= O_PATH; // no rights asked: the file is only looked at
    auto obj = std::make_shared<handle_obj_t>();
    // Mode 0666, less the umask, applies only when the file is created.
    obj->fd = open(p.c_str(), flags, 0666);
    if (obj->fd < 0)
        return fail_errno();
    if (fstat(obj->fd, &st) != 0)
        return fail_errno();
    // A folder is refused after it is opened, and its descriptor closes with obj.
    if (S_ISDIR(st.st_mode))
        return fail(ERROR_ACCESS_DENIED);
    // A block device reached by its /dev path gets the same sysfs folder and volume setup as
    // open_device_node gives it.
    if (S_ISBLK(st.st_mode)) {
        obj->kind = handle_obj_t::KIND_BLOCK;
        obj->sys_dir = sysfs_dir_of_devnum(st.st_rdev);
        volume_handle_open(obj.get());
    }
    obj->can_read = want_read;
    obj->can_write = want_write;
    // A device opened to be written keeps the page cache, so reads see what was written.
    if (want_write)
        obj->direct.unbuffered = false;
    // As on Windows, CREATE_ALWAYS and OPEN_ALWAYS succeed on an existing file but leave
    // ERROR_ALREADY_EXISTS as the last error.
    bool reported = existed && (creation == CREATE_ALWAYS || creation == OPEN_ALWAYS);
    return finish(std::move(obj), reported ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
}

// The size behind a handle for FILE_END and GetFileSize.
bool handle_size(handle_obj_t &obj, uint64_t *size, DWORD *error)
{
    // A query handle reads its size from sysfs on every call. A block device asks the kernel with
    // BLKGETSIZE64. A file uses fstat. Any other kind falls through to ERROR_INVALID_HANDLE.
    switch (obj.kind) {
    case handle_obj_t::KIND_INPROC:
        *size = obj.inproc->end();
        return true;
    case handle_obj_t::KIND_QUERY:
        *size = sysfs_device_facts(obj.sys_dir).size;
        return true;
    case handle_obj_t::KIND_BLOCK:
        if (ioctl(obj.fd, BLKGETSIZE64, size) == 0)
            return true;
        *error = win32_error_from_errno(errno);
        return false;
    case handle_obj_t::KIND_FILE: {
        struct stat st;
        if (fstat(obj.fd, &st) == 0) {
            *size = static_cast<uint64_t>(st.st_size);
            return true;
        }
        *error = win32_error_from_errno(errno);
        return false;
    }
    }
    *error = ERROR_INVALID_HANDLE;
    return false;
}

// The object behind a handle opened for writing, or null with the error set.
std::shared_ptr<handle_obj_t> writable(HANDLE h)
{
    std::shared_ptr<handle_obj_t> obj = handle_lookup(h);
    // A null obj already carries ERROR_INVALID_HANDLE from handle_lookup. Query and in-process
    // handles have no descriptor, so they are refused here too.
    if (obj && (!obj->can_write || obj->fd < 0)) {
        SetLastError(ERROR_ACCESS_DENIED); // read-only: a volume is never written or flushed
        return nullptr;
    }
    return obj;
}

// Handles whose position is ours, not the descriptor's: an in-process device, and a
// volume, which is read and written at a position (pread, pwrite) so that a read costs
// one call, not a seek, the read and a seek back.
bool keeps_position(const handle_obj_t &obj)
{
    return obj.kind == handle_obj_t::KIND_INPROC || obj.volume;
}

} // namespace

HANDLE CreateFileA(const char *path, DWORD desired_access, DWORD, void *, DWORD creation, DWORD, HANDLE)
{
    // A null or empty path fails with ERROR_PATH_NOT_FOUND, as on Windows.
    if (path == nullptr || *path == '\0')
        return fail(ERROR_PATH_NOT_FOUND);
    bool want_read = (desired_access & READ_RIGHTS) != 0;
    bool want_write = (desired_access & WRITE_RIGHTS) != 0;
    if (strncmp(path, DEVICE_PREFIX, sizeof(DEVICE_PREFIX) - 1) == 0) {
        // Device paths are only ever opened, never created or truncated, so every other
        // disposition is refused.
        if (creation != OPEN_EXISTING && creation != OPEN_ALWAYS)
            return fail(ERROR_ACCESS_DENIED);
        return open_device_path(path, want_read, want_write);
    }
    return open_file_path(path, want_read, want_write, creation);
}

HANDLE CreateFileW(const wchar_t *path, DWORD desired_access, DWORD share_mode, void *security, DWORD creation,
                   DWORD flags, HANDLE template_file)
{
    if (path == nullptr)
        return fail(ERROR_PATH_NOT_FOUND);
    // The path is converted to UTF-8, and every other argument passes on unchanged.
    return CreateFileA(wide_to_utf8(path).c_str(), desired_access, share_mode, security, creation, flags,
                       template_file);
}

BOOL ReadFile(HANDLE h, void *buffer, DWORD count, DWORD *read_count, void *)
{
    // The count is cleared first, so every failure reports 0 bytes.
    if (read_count != nullptr)
        *read_count = 0;
    std::shared_ptr<handle_obj_t> obj = handle_lookup(h);
    if (!obj)
        return 0;
    if (!obj->can_read) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    // A zero count succeeds before the buffer check, so a null buffer is accepted when nothing is
    // asked.
    if (count == 0) {
        SetLastError(ERROR_SUCCESS);
        return 1;
    }
    if (buffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // An in-process device reads at the handle's own pos and advances it by the bytes done. A
    // short count marks the end.
    if (obj->kind == handle_obj_t::KIND_INPROC) {
        uint32_t done = 0, error = 0;
        if (!obj->inproc->read(buffer, count, obj->pos, &done, &error)) {
            SetLastError(error);
            return 0;
        }
        obj->pos += done;
        if (read_count != nullptr)
            *read_count = done;
        SetLastError(ERROR_SUCCESS);
        return 1;
    }
    DWORD done = 0;
    int err = 0;
    // A volume reads at obj->pos through volume_handle_read, which returns the bytes done and
    // leaves any errno in err.
    if (obj->volume) {
        done = volume_handle_read(obj.get(), buffer, count, obj->pos, &err);
        obj->pos += done;
    } else {
        // The loop retries on EINTR and keeps reading after short reads until count, the end of
        // the file, or another error.
        while (done < count) {
            ssize_t r = ::read(obj->fd, static_cast<char *>(buffer) + done, count - done);
            if (r > 0) {
                done += static_cast<DWORD>(r);
            } else if (r == 0) {
                break; // end of the file
            } else if (errno != EINTR) {
                err = errno;
                break;
            }
        }
    }
    if (read_count != nullptr)
        *read_count = done;
    // A media error before any byte fails the read, as a device read does on Windows;
    // after some bytes the caller gets them and meets the error on its next read.
    if (err != 0 && done == 0) {
        SetLastError(win32_error_from_errno(err));
        return 0;
    }
    SetLastError(ERROR_SUCCESS);
    return 1;
}

BOOL WriteFile(HANDLE h, const void *buffer, DWORD count, DWORD *written, void *)
{
    if (written != nullptr)
        *written = 0;
    // writable refuses unknown handles, handles without the write right, and handles without a
    // descriptor.
    std::shared_ptr<handle_obj_t> obj = writable(h);
    if (!obj)
        return 0;
    // A zero count with a null buffer is accepted: the loop does not run, and the call succeeds
    // with 0 written.
    if (count != 0 && buffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    DWORD done = 0;
    while (done < count) {
        const char *from = static_cast<const char *>(buffer) + done;
        // A volume writes at pos + done with pwrite, leaving the descriptor offset alone. Every
        // other handle writes at the descriptor's own offset.
        ssize_t r = obj->volume ? pwrite(obj->fd, from, count - done, static_cast<off_t>(obj->pos + done))
                                : ::write(obj->fd, from, count - done);
        if (r > 0) {
            done += static_cast<DWORD>(r);
        } else if (r < 0 && errno == EINTR) {
            continue;
        } else {
            // A write that returns 0 counts as a full disk. *written still reports the bytes
            // already written, and a volume's pos is not advanced.
            DWORD code = r == 0 ? ERROR_DISK_FULL : win32_error_from_errno(errno);
            if (written != nullptr)
                *written = done;
            SetLastError(code);
            return 0;
        }
    }
    // pos moves once after the loop, because each pwrite used pos + done rather than a moving pos.
    if (obj->volume)
        obj->pos += done;
    if (written != nullptr)
        *written = done;
    SetLastError(ERROR_SUCCESS);
    return 1;
}

DWORD SetFilePointer(HANDLE h, LONG distance_low, LONG *distance_high, DWORD method)
{
    std::shared_ptr<handle_obj_t> obj = handle_lookup(h);
    if (!obj)
        return INVALID_SET_FILE_POINTER;
    // With distance_high, the two halves form one signed 64-bit distance: high 0xFFFFFFFF with low
    // 0xFFFFFFF0 gives -16. Without it, low alone is sign-extended, so the reach is about ±2 GiB.
    int64_t distance = distance_high != nullptr
                           ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distance_high)) << 32) |
                                                  static_cast<uint32_t>(distance_low))
                           : static_cast<int64_t>(distance_low);
    if (obj->kind == handle_obj_t::KIND_QUERY) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return INVALID_SET_FILE_POINTER;
    }
    int64_t base;
    if (method == FILE_BEGIN) {
        base = 0;
    } else if (method == FILE_CURRENT) {
        // A failed lseek gives -1, which the base < 0 check below turns into
        // ERROR_INVALID_PARAMETER.
        base = keeps_position(*obj) ? static_cast<int64_t>(obj->pos) : lseek(obj->fd, 0, SEEK_CUR);
    } else if (method == FILE_END) {
        uint64_t size = 0;
        DWORD error = 0;
        if (!handle_size(*obj, &size, &error)) {
            SetLastError(error);
            return INVALID_SET_FILE_POINTER;
        }
        base = static_cast<int64_t>(size);
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    int64_t target;
    // The overflow test catches targets past INT64_MAX, such as FILE_END of a large device plus a
    // large positive distance.
    if (base < 0 || __builtin_add_overflow(base, distance, &target)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (target < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    // Without distance_high, 0xFFFFFFFE is the largest answer that differs from
    // INVALID_SET_FILE_POINTER's all-ones value.
    if (distance_high == nullptr && target > 0xFFFFFFFELL) {
        SetLastError(ERROR_INVALID_PARAMETER); // the position would not fit the answer
        return INVALID_SET_FILE_POINTER;
    }
    // A kept position is only stored here, so a seek past the end succeeds, and the next read
    // there returns short.
    if (keeps_position(*obj)) {
        obj->pos = static_cast<uint64_t>(target);
    } else if (lseek(obj->fd, target, SEEK_SET) < 0) {
        SetLastError(win32_error_from_errno(errno));
        return INVALID_SET_FILE_POINTER;
    }
    // The high half is written back only when the caller gave a place for it.
    if (distance_high != nullptr)
        *distance_high = static_cast<LONG>(static_cast<uint64_t>(target) >> 32);
    SetLastError(ERROR_SUCCESS); // tells an all-ones low half from a failure
    return static_cast<DWORD>(target);
}

DWORD GetFileSize(HANDLE h, DWORD *size_high)
{
    std::shared_ptr<handle_obj_t> obj = handle_lookup(h);
    if (!obj)
        return INVALID_FILE_SIZE;
    uint64_t size = 0;
    DWORD error = 0;
    // An in-process device answers through its file-size query, which can differ from the end()
    // that FILE_END uses.
    if (obj->kind == handle_obj_t::KIND_INPROC) {
        device_facts_t facts;
        uint32_t e = 0;
        if (!obj->inproc->query(DEVICE_QUERY_FILE_SIZE, &facts, &e)) {
            SetLastError(e);
            return INVALID_FILE_SIZE;
        }
        size = facts.size;
    } else if (!handle_size(*obj, &size, &error)) {
        SetLastError(error);
        return INVALID_FILE_SIZE;
    }
    // A 5 GiB size, 0x140000000, returns 0x40000000 with *size_high set to 1.
    if (size_high != nullptr)
        *size_high = static_cast<DWORD>(size >> 32);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size);
}

BOOL FlushFileBuffers(HANDLE h)
{
    std::shared_ptr<handle_obj_t> obj = writable(h);
    if (!obj)
        return 0;
    // fsync only runs on handles opened for writing, which writable has already checked.
    if (fsync(obj->fd) != 0) {
        SetLastError(win32_error_from_errno(errno));
        return 0;
    }
    SetLastError(ERROR_SUCCESS);
    return 1;
}

BOOL CloseHandle(HANDLE h)
{
    // An unknown or already closed handle returns 0, with ERROR_INVALID_HANDLE set by
    // handle_erase.
    return handle_erase(h) ? 1 : 0;
}
