// Positioned transfers of a Windows disk. Devices take whole sectors only, so the
// record's pread and pwrite widen an unaligned request to whole sectors through a bounce
// buffer; the raw calls below them talk to the handle.
#include "file_recovery/disk/disk_win32.h"

#include "file_recovery/disk/alloc.h"
#include "file_recovery/disk/log.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A transfer must fit the i32 result; a larger one is refused, not wrapped negative.
const uint64_t MAX_SPAN = INT32_MAX;
const uint32_t BOUNCE_START = 65536;

void log_position(const char *what, disk_dev_t *disk, uint32_t count, uint64_t pos, const char *tail)
{
    uint32_t ss = disk->sector_size != 0 ? disk->sector_size : 1;
    log_message(LOG_LEVEL_ERROR, "%s(%d,%u,buffer,%lu(%u/%u/%u)) %s", what,
                static_cast<int>(reinterpret_cast<intptr_t>(win32_data(disk)->handle)), count / ss,
                static_cast<unsigned long>(pos / ss), offset_to_cylinder(disk, pos), offset_to_head(disk, pos),
                offset_to_sector(disk, pos), tail);
}

bool seek_to(HANDLE handle, uint64_t pos)
{
    LONG high = static_cast<LONG>(pos >> 32);
    DWORD low = SetFilePointer(handle, static_cast<LONG>(static_cast<uint32_t>(pos)), &high, FILE_BEGIN);
    return !(low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
}

// A bounce buffer of at least `span` bytes: 64 KiB, doubling; aligned for devices that
// need aligned memory. The old contents need not survive.
uint8_t *bounce(uint8_t **buffer, uint32_t *capacity, uint64_t span)
{
    if (*buffer != nullptr && *capacity >= span)
        return *buffer;
    uint64_t size = *capacity != 0 ? *capacity : BOUNCE_START;
    while (size < span)
        size *= 2;
    free(*buffer);
    void *p = nullptr;
    if (posix_memalign(&p, 4096, size) != 0)
        alloc_failed(size);
    memset(p, 0, size);
    *buffer = static_cast<uint8_t *>(p);
    *capacity = static_cast<uint32_t>(size);
    return *buffer;
}

// Bytes of a widened transfer that belong to the caller: never negative, never more
// than asked.
int32_t caller_part(int32_t result, uint64_t rem, uint32_t count)
{
    if (result < 0)
        return -1;
    int64_t valid = static_cast<int64_t>(result) - static_cast<int64_t>(rem);
    if (valid < 0)
        valid = 0;
    return static_cast<int32_t>(valid < count ? valid : count);
}

} // namespace

int32_t file_win32_pread(disk_dev_t *disk, void *buffer, uint32_t count, uint64_t pos)
{
    HANDLE handle = win32_data(disk)->handle;
    if (!seek_to(handle, pos)) {
        char tail[256];
        snprintf(tail, sizeof(tail), "seek err %s\n", win32_error_text(GetLastError()));
        log_position("file_win32_pread", disk, count, pos, tail);
        memset(buffer, 0, count); // a failed read yields zeros, never older bytes
        return -1;
    }
    DWORD got = 0;
    if (!ReadFile(handle, buffer, count, &got, nullptr))
        got = 0;
    if (got == count)
        return static_cast<int32_t>(count);
    if (got > 0 || pos < disk->disk_size)
        log_position("file_win32_pread", disk, count, pos,
                     got == 0 ? "read err: read after end of file\n" : "read err: Partial read\n");
    memset(static_cast<uint8_t *>(buffer) + got, 0, count - got);
    return static_cast<int32_t>(got);
}

int32_t file_win32_pwrite(disk_dev_t *disk, const void *buffer, uint32_t count, uint64_t pos)
{
    HANDLE handle = win32_data(disk)->handle;
    if (!seek_to(handle, pos)) {
        char tail[256];
        snprintf(tail, sizeof(tail), "seek err %s\n", win32_error_text(GetLastError()));
        log_position("file_win32_pwrite", disk, count, pos, tail);
        return -1;
    }
    DWORD written = 0;
    if (!WriteFile(handle, buffer, count, &written, nullptr))
        written = 0;
    disk->written_flag = 1;
    if (written < count) {
        uint32_t ss = disk->sector_size != 0 ? disk->sector_size : 1;
        log_message(LOG_LEVEL_ERROR, "file_win32_pwrite(%u,%u,buffer,%lu(%u/%u/%u)) write err\n",
                    static_cast<unsigned>(reinterpret_cast<uintptr_t>(handle)), count / ss,
                    static_cast<unsigned long>(pos / ss), offset_to_cylinder(disk, pos), offset_to_head(disk, pos),
                    offset_to_sector(disk, pos));
    }
    return static_cast<int32_t>(written);
}

int32_t file_win32_nopwrite(disk_dev_t *disk, const void *, uint32_t count, uint64_t offset)
{
    uint32_t ss = disk->sector_size != 0 ? disk->sector_size : 1;
    log_message(LOG_LEVEL_WARNING, "file_win32_nopwrite(%d,%u,buffer,%lu(%u/%u/%u)) write refused\n",
                static_cast<int>(reinterpret_cast<intptr_t>(win32_data(disk)->handle)), count / ss,
                static_cast<unsigned long>(offset / ss), offset_to_cylinder(disk, offset),
                offset_to_head(disk, offset), offset_to_sector(disk, offset));
    return -1;
}

namespace {

// A request widened to whole sectors: the device position of its first sector, where
// the caller's bytes start in it, and the whole span.
struct widened_t {
    uint64_t pos;
    uint64_t rem;
    uint64_t span;
};

bool widen(disk_dev_t *disk, uint32_t count, uint64_t offset, const char *who, widened_t *w)
{
    uint64_t pos = offset + disk->offset;
    uint32_t ss = disk->sector_size != 0 ? disk->sector_size : 512;
    w->rem = pos % ss;
    w->pos = pos - w->rem;
    w->span = (count + w->rem + ss - 1) / ss * ss;
    if (w->span > MAX_SPAN) {
        log_message(LOG_LEVEL_ERROR, "%s: %u bytes at once is too large\n", who, count);
        return false;
    }
    return true;
}

// Whether the caller's buffer can take the transfer as it is: whole sectors, and memory
// the device accepts (or the bounce buffer itself).
bool direct(const disk_dev_t *disk, const void *buffer, uint32_t count, const widened_t &w, const uint8_t *own,
            uint32_t own_size)
{
    uint32_t ss = disk->sector_size != 0 ? disk->sector_size : 512;
    return w.span == count &&
           ((disk->access_mode & DISK_MODE_ALIGNED_MEMORY) == 0 || reinterpret_cast<uintptr_t>(buffer) % ss == 0 ||
            (buffer == own && own_size >= w.span));
}

} // namespace

int32_t file_win32_pread_aligned(disk_dev_t *disk, void *buffer, uint32_t count, uint64_t offset)
{
    widened_t w;
    if (!widen(disk, count, offset, "file_win32_pread", &w))
        return -1;
    if (direct(disk, buffer, count, w, disk->rbuffer, disk->rbuffer_size))
        return file_win32_pread(disk, buffer, count, w.pos);
    uint8_t *rbuffer = bounce(&disk->rbuffer, &disk->rbuffer_size, w.span);
    int32_t result = file_win32_pread(disk, rbuffer, static_cast<uint32_t>(w.span), w.pos);
    memcpy(buffer, rbuffer + w.rem, count); // zeros where the device gave nothing
    return caller_part(result, w.rem, count);
}

int32_t file_win32_pwrite_aligned(disk_dev_t *disk, const void *buffer, uint32_t count, uint64_t offset)
{
    widened_t w;
    if (!widen(disk, count, offset, "file_win32_pwrite", &w))
        return -1;
    if (direct(disk, buffer, count, w, disk->wbuffer, disk->wbuffer_size))
        return file_win32_pwrite(disk, buffer, count, w.pos);
    uint8_t *wbuffer = bounce(&disk->wbuffer, &disk->wbuffer_size, w.span);
    // Read-modify-write: the sectors around the caller's bytes keep what they hold.
    if (file_win32_pread(disk, wbuffer, static_cast<uint32_t>(w.span), w.pos) < 0) {
        log_message(LOG_LEVEL_ERROR, "read failed but try to write anyway");
        memset(wbuffer, 0, w.span);
    }
    memcpy(wbuffer + w.rem, buffer, count);
    int32_t result = file_win32_pwrite(disk, wbuffer, static_cast<uint32_t>(w.span), w.pos);
    return caller_part(result, w.rem, count);
}
