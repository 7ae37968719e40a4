// Mounting an NTFS partition read-only into a folder context, and releasing it.
#include "file_recovery/fs/ntfs_glue.h"

#include "file_recovery/disk/alloc.h"
#include "file_recovery/disk/log.h"

static ntfs_ctx_priv_t *mount_of(const dir_ctx_t *ctx)
{
    if (ctx->close != ntfs_dir_close || ctx->private_data == nullptr)
        return nullptr;
    ntfs_ctx_priv_t *cp = static_cast<ntfs_ctx_priv_t *>(ctx->private_data);
    return cp->ctx == ctx && cp->volume != nullptr ? cp : nullptr;
}

static void fill_context(dir_ctx_t *ctx, ntfs_ctx_priv_t *cp, int verbose)
{
    snprintf(ctx->path, sizeof(ctx->path), "/");
    ctx->start_inode = FILE_root;
    ctx->verbose = verbose;
    ctx->list_flags = LIST_FLAG_NTFS_STREAMS;
    ctx->fs_kind = 2;
    ctx->read_dir = ntfs_dir;
    ctx->copy_file = ntfs_copy;
    ctx->copy_to_memory = nullptr;
    ctx->close = ntfs_dir_close;
    ctx->private_data = cp;
}

int ntfs_dir_open(disk_dev_t *disk, const part_rec_t *partition, dir_ctx_t *ctx, int verbose)
{
    ntfs_log_set_levels(NTFS_LOG_LEVEL_VERBOSE);
    ntfs_log_set_handler(ntfs_log_handler_stderr);

    // Opening the same partition again (the live listing after the scan) keeps the
    // mount; a mount of anything else is released, so none is left behind.
    ntfs_ctx_priv_t *held = mount_of(ctx);
    if (held != nullptr) {
        const ntfs_dev_priv_t *dp = held->dev_priv;
        if (dp->disk == disk && dp->partition.part_offset == partition->part_offset &&
            dp->partition.part_size == partition->part_size) {
            held->list = nullptr;
            fill_context(ctx, held, verbose);
            return 0;
        }
        ntfs_dir_close(ctx);
    }

    ntfs_dev_priv_t *dp = static_cast<ntfs_dev_priv_t *>(zalloc_or_die(sizeof(ntfs_dev_priv_t)));
    dp->disk = disk;
    dp->partition = *partition;
    dp->position = 0;
    dp->window.base = -1;
    struct ntfs_device *dev = ntfs_device_alloc("/", 0, &ntfs_device_daltrix_io_ops, dp);
    if (dev == nullptr) {
        free(dp);
        errno = EINVAL;
        return -1;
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
        return -1;
    }
    if ((vol->flags & VOLUME_IS_DIRTY) != 0)
        log_message(LOG_LEVEL_WARNING, "NTFS Volume is dirty.\n");

    ntfs_ctx_priv_t *cp = static_cast<ntfs_ctx_priv_t *>(zalloc_or_die(sizeof(ntfs_ctx_priv_t)));
    cp->list = nullptr;
    cp->volume = vol;
    cp->dev_priv = dp;
    cp->ctx = ctx;
    cp->reserved = 0;
    fill_context(ctx, cp, verbose);
    return 0;
}

void ntfs_dir_close(dir_ctx_t *ctx)
{
    ntfs_ctx_priv_t *cp = mount_of(ctx);
    if (cp == nullptr)
        return;
    // ntfs_umount releases the volume, closes the device and frees the device record;
    // what remains ours is the device's private data and the context's.
    ntfs_umount(cp->volume, FALSE);
    free(cp->dev_priv);
    free(cp);
    ctx->private_data = nullptr;
}

struct _ntfs_volume *ntfs_volume_of_ctx(const dir_ctx_t *ctx)
{
    ntfs_ctx_priv_t *cp = mount_of(ctx);
    return cp != nullptr ? cp->volume : nullptr;
}

const char *ntfs_support_text(void)
{
    return "available";
}
