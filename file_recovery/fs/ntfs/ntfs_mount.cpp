// Mounting an NTFS partition read-only over the engine's disk, and releasing it.
#include "file_recovery/fs/ntfs/ntfs_internal.h"

#include "file_recovery/disk/alloc.h"
#include "file_recovery/disk/log.h"

ntfs_ctx_priv_t *ntfs_mount(disk_dev_t *disk, const part_rec_t *partition)
{
    ntfs_dev_priv_t *dp = static_cast<ntfs_dev_priv_t *>(zalloc_or_die(sizeof(ntfs_dev_priv_t)));
    dp->disk = disk;
    dp->partition = *partition;
    dp->position = 0;
    dp->window.base = -1;
    struct ntfs_device *dev = ntfs_device_alloc("/", 0, &ntfs_device_daltrix_io_ops, dp);
    if (dev == nullptr) {
        free(dp);
        errno = EINVAL;
        return nullptr;
    }
    ntfs_volume *vol = ntfs_device_mount(dev, NTFS_MNT_RDONLY);
    if (vol == nullptr) {
        int err = errno;
        // The library closes the device when a mount fails part way; make sure, so the
        // record can be freed with the private data it points to.
        if (NDevOpen(dev))
            ntfs_device_daltrix_io_close(dev);
        ntfs_device_free(dev);
        free(dp);
        errno = err;
        return nullptr;
    }
    if ((vol->flags & VOLUME_IS_DIRTY) != 0)
        log_message(LOG_LEVEL_WARNING, "NTFS Volume is dirty.\n");

    ntfs_ctx_priv_t *cp = static_cast<ntfs_ctx_priv_t *>(zalloc_or_die(sizeof(ntfs_ctx_priv_t)));
    cp->list = nullptr;
    cp->volume = vol;
    cp->dev_priv = dp;
    cp->ctx = nullptr;
    cp->reserved = 0;
    cp->children = nullptr;
    return cp;
}

void ntfs_unmount(ntfs_ctx_priv_t *cp)
{
    // ntfs_umount releases the volume, closes the device and frees the device record;
    // what remains ours is the device's private data and the context's.
    ntfs_children_free(cp->children);
    ntfs_umount(cp->volume, FALSE);
    free(cp->dev_priv);
    free(cp);
}

const char *ntfs_support_text(void)
{
    return "available";
}
