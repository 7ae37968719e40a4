// The library reads the volume through these device operations: every byte comes from
// the engine's disk record, at the partition's offset.
#include "file_recovery/fs/ntfs/ntfs_internal.h"

#include "file_recovery/disk/log.h"

static ntfs_dev_priv_t *priv_of(struct ntfs_device *dev)
{
    return static_cast<ntfs_dev_priv_t *>(dev->d_private);
}

// The disk takes 32-bit counts; larger requests go in pieces. Returns the bytes moved
// before the first short or failed piece, or the failing piece's result when none was
// (with errno set: the library retries a failure whose errno says it was interrupted).
// A short read still leaves every sector that read in the buffer, so the library's
// retry from the failing byte on finds them in place.
static s64 disk_transfer(ntfs_dev_priv_t *p, void *buffer, const void *source, s64 count, uint64_t offset)
{
    const s64 piece_max = 1 << 30;
    s64 done = 0;
    while (done < count) {
        uint32_t piece = static_cast<uint32_t>(count - done < piece_max ? count - done : piece_max);
        uint64_t at = p->partition.part_offset + offset + static_cast<uint64_t>(done);
        int32_t r = buffer != nullptr ? p->disk->pread(p->disk, static_cast<uint8_t *>(buffer) + done, piece, at)
                                      : p->disk->pwrite(p->disk, static_cast<const uint8_t *>(source) + done, piece, at);
        if (r <= 0) {
            if (done == 0 && r < 0)
                errno = EIO;
            return done > 0 ? done : r;
        }
        done += r;
        if (static_cast<uint32_t>(r) != piece)
            break;
    }
    return done;
}

int ntfs_device_daltrix_io_open(struct ntfs_device *dev, int flags)
{
    if (NDevOpen(dev)) {
        errno = EBUSY;
        return -1;
    }
    NDevSetOpen(dev);
    if ((flags & O_RDWR) != O_RDWR)
        NDevSetReadOnly(dev);
    return 0;
}

int ntfs_device_daltrix_io_close(struct ntfs_device *dev)
{
    if (!NDevOpen(dev)) {
        errno = EBADF;
        return -1;
    }
    NDevClearOpen(dev);
    return 0;
}

s64 ntfs_device_daltrix_io_seek(struct ntfs_device *dev, s64 offset, int whence)
{
    ntfs_dev_priv_t *p = priv_of(dev);
    switch (whence) {
    case SEEK_SET:
        p->position = static_cast<uint64_t>(offset);
        break;
    case SEEK_CUR:
        p->position += static_cast<uint64_t>(offset);
        break;
    case SEEK_END:
        p->position = p->partition.part_size + static_cast<uint64_t>(offset);
        break;
    default:
        break;
    }
    return static_cast<s64>(p->position);
}

s64 ntfs_device_daltrix_io_read(struct ntfs_device *dev, void *buffer, s64 count)
{
    ntfs_dev_priv_t *p = priv_of(dev);
    if (count < 0 || disk_transfer(p, buffer, nullptr, count, p->position) != count)
        return 0;
    p->position += static_cast<uint64_t>(count);
    return count;
}

s64 ntfs_device_daltrix_io_write(struct ntfs_device *dev, const void *buffer, s64 count)
{
    ntfs_dev_priv_t *p = priv_of(dev);
    if (count < 0 || disk_transfer(p, nullptr, buffer, count, p->position) != count)
        return 0;
    p->position += static_cast<uint64_t>(count);
    return count;
}

s64 ntfs_device_daltrix_io_pread(struct ntfs_device *dev, void *buffer, s64 count, s64 offset)
{
    if (count < 0 || offset < 0) {
        errno = EINVAL;
        return -1;
    }
    return disk_transfer(priv_of(dev), buffer, nullptr, count, static_cast<uint64_t>(offset));
}

s64 ntfs_device_daltrix_io_pwrite(struct ntfs_device *dev, const void *buffer, s64 count, s64 offset)
{
    if (count < 0 || offset < 0) {
        errno = EINVAL;
        return -1;
    }
    return disk_transfer(priv_of(dev), nullptr, buffer, count, static_cast<uint64_t>(offset));
}

int ntfs_device_daltrix_io_sync(struct ntfs_device *dev)
{
    ntfs_dev_priv_t *p = priv_of(dev);
    return p->disk->sync != nullptr ? p->disk->sync(p->disk) : 0;
}

int ntfs_device_daltrix_io_stat(struct ntfs_device *, struct stat *)
{
    log_message(LOG_LEVEL_WARNING, "ntfs_device_daltrix_io_stat() unimplemented\n");
    errno = ENOTSUP;
    return -1;
}

int ntfs_device_daltrix_io_ioctl(struct ntfs_device *, unsigned long, void *)
{
    log_message(LOG_LEVEL_WARNING, "ntfs_device_daltrix_io_ioctl() unimplemented\n");
    errno = ENOTSUP;
    return -1;
}

struct ntfs_device_operations ntfs_device_daltrix_io_ops = {
    ntfs_device_daltrix_io_open,  ntfs_device_daltrix_io_close, ntfs_device_daltrix_io_seek,
    ntfs_device_daltrix_io_read,  ntfs_device_daltrix_io_write, ntfs_device_daltrix_io_pread,
    ntfs_device_daltrix_io_pwrite, ntfs_device_daltrix_io_sync,  ntfs_device_daltrix_io_stat,
    ntfs_device_daltrix_io_ioctl,
};
