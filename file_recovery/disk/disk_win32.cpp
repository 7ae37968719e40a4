// Opening a device into a disk record, and the record's description, flush and close.
#include "file_recovery/disk/disk_win32.h"

#include "file_recovery/disk/alloc.h"
#include "file_recovery/disk/log.h"
#include "platform/volume_read.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// The drive letter of a device path of the form "\\.\C:", 0 for any other form.
static char volume_letter(const char *device)
{
    // Testing device[4] before device[5] keeps a short string from being read past its terminator.
    // "\\.\C:" gives 'C'; "\\.\PhysicalDrive0" gives 0, because its sixth character is 'h'.
    if (device[0] == '\\' && device[1] == '\\' && device[2] == '.' && device[3] == '\\' && device[4] != '\0' &&
        device[5] == ':')
        return device[4];
    return 0;
}

// Descriptions are cut at their field's size on purpose.
__attribute__((format(printf, 3, 4))) static void bounded(char *out, size_t size, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    vsnprintf(out, size, format, ap);
    va_end(ap);
}

static const char *read_only_mark(const disk_dev_t *disk)
{
    // The record shows as read-only exactly when it was opened without DISK_MODE_RW, since only
    // then is access FILE_READ_DATA alone.
    return win32_data(disk)->access == FILE_READ_DATA ? " (RO)" : "";
}

static const char *file_win32_description(disk_dev_t *disk)
{
    // Both description methods write into a buffer inside the record and return it, so each call
    // overwrites the text a previous call returned.
    char size[SIZE_TEXT_MIN];
    size_to_text(size, disk->disk_size);
    char letter = volume_letter(disk->device);
    if (letter != 0)
        bounded(disk->long_description_text, sizeof(disk->long_description_text), "Drive %c: - %s - CHS %lu %u %u%s",
                 letter, size, static_cast<unsigned long>(disk->cylinders), disk->heads_per_cylinder,
                 disk->sectors_per_head, read_only_mark(disk));
    else
        bounded(disk->long_description_text, sizeof(disk->long_description_text), "Disk %s - %s - CHS %lu %u %u%s",
                 disk->device, size, static_cast<unsigned long>(disk->cylinders), disk->heads_per_cylinder,
                 disk->sectors_per_head, read_only_mark(disk));
    return disk->long_description_text;
}

static const char *file_win32_description_short(disk_dev_t *disk)
{
    char size[SIZE_TEXT_MIN];
    size_to_text(size, disk->disk_size);
    char letter = volume_letter(disk->device);
    char *out = disk->short_description_text;
    size_t n = sizeof(disk->short_description_text);
    // model stays null from init_disk_fields unless disk_get_model_win32 set it, and only then is
    // it appended.
    if (disk->model != nullptr) {
        if (letter != 0)
            bounded(out, n, "Drive %c: - %s%s - %s", letter, size, read_only_mark(disk), disk->model);
        else
            bounded(out, n, "Disk %s - %s%s - %s", disk->device, size, read_only_mark(disk), disk->model);
    } else {
        if (letter != 0)
            bounded(out, n, "Drive %c: - %s%s", letter, size, read_only_mark(disk));
        else
            bounded(out, n, "Disk %s - %s%s", disk->device, size, read_only_mark(disk));
    }
    return out;
}

static int32_t file_win32_sync(disk_dev_t *disk)
{
    // Only success or failure is reported: every failure sets errno to EINVAL, whatever the
    // Windows error.
    if (FlushFileBuffers(win32_data(disk)->handle)) {
        errno = 0;
        return 0;
    }
    errno = EINVAL;
    return -1;
}

static void file_win32_clean(disk_dev_t *disk)
{
    CloseHandle(win32_data(disk)->handle);
    free_disk(disk);
}

static char *dup_or_die(const char *text)
{
    // The copy includes the terminating null.
    size_t n = strlen(text) + 1;
    auto *copy = static_cast<char *>(zalloc_or_die(n));
    memcpy(copy, text, n);
    return copy;
}

disk_dev_t *file_test_availability_win32(uint32_t mode, const char *device, int verbose)
{
    // Write access is requested only for DISK_MODE_RW. Sharing both read and write lets the device
    // stay open elsewhere while it is read here.
    DWORD access = (mode & DISK_MODE_RW) != 0 ? FILE_READ_DATA | FILE_WRITE_DATA : FILE_READ_DATA;
    HANDLE handle =
        CreateFileA(device, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // enumerate_disks passes verbose 0, so a letter or drive number that cannot be opened is
        // skipped silently.
        if (verbose > 1)
            log_message(LOG_LEVEL_ERROR, "file_test_availability_win32 %s failed: %s: %s\n",
                        (mode & DISK_MODE_RW) != 0 ? "RW" : "RO", device, win32_error_text(GetLastError()));
        return nullptr;
    }
    auto *disk = static_cast<disk_dev_t *>(zalloc_or_die(sizeof(disk_dev_t)));
    init_disk_fields(disk);
    disk->device = dup_or_die(device);
    auto *data = static_cast<win32_disk_data_t *>(zalloc_or_die(sizeof(win32_disk_data_t)));
    data->handle = handle;
    data->access = access;
    disk->data = data;
    disk->description = file_win32_description;
    disk->description_short = file_win32_description_short;
    disk->pread = file_win32_pread_aligned;
    // Without DISK_MODE_RW, writes go to file_win32_nopwrite instead of the device.
    disk->pwrite = (mode & DISK_MODE_RW) != 0 ? file_win32_pwrite_aligned : file_win32_nopwrite;
    disk->sync = file_win32_sync;
    disk->clean = file_win32_clean;
    disk->access_mode = mode;

    // The order matters: fix_disk_geometry derives the cylinder count from the size, heads,
    // sectors per head and sector size read here. For example, 1000204886016 bytes with 255 heads,
    // 63 sectors and 512-byte sectors gives 121601 cylinders.
    disk->sector_size = disk_get_sector_size_win32(handle, device, verbose);
    disk_get_geometry_win32(disk, handle, verbose);
    disk->real_size = disk_get_size_win32(handle, device, verbose);
    disk_get_model_win32(disk, handle, verbose);
    // The unbuffered bit is added to the caller's mode and is what the read cache checks for its
    // failing-disk read-ahead.
    if (volume_read_unbuffered(handle))
        disk->access_mode |= DISK_MODE_UNBUFFERED;
    fix_disk_geometry(disk);
    // This is checked after fix_disk_geometry, which can still derive a size from a nonzero
    // cylinder count. A record left with no size is closed, freed and not listed.
    if (disk->real_size == 0) {
        log_message(LOG_LEVEL_WARNING, "Warning: can't get size for %s\n", device);
        file_win32_clean(disk);
        return nullptr;
    }
    return disk;
}
