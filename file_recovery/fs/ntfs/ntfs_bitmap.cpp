// Which clusters the volume's $Bitmap marks in use, read through a 512-byte window
// (4096 clusters) that belongs to the mount: a new mount starts with an empty window.
#include "file_recovery/fs/ntfs/ntfs_internal.h"

#include "file_recovery/disk/log.h"

// The window of a volume mounted through our device; a volume mounted otherwise gets
// one that lives only for the call.
static ntfs_bitmap_window_t *window_of(ntfs_volume *vol, ntfs_bitmap_window_t *scratch)
{
    if (vol->dev != nullptr && vol->dev->d_ops == &ntfs_device_daltrix_io_ops && vol->dev->d_private != nullptr)
        return &static_cast<ntfs_dev_priv_t *>(vol->dev->d_private)->window;
    return scratch;
}

// Moves the window to the group of `cluster`; bits that can't be read stay set (in use).
static int load_window(ntfs_volume *vol, ntfs_bitmap_window_t *w, int64_t cluster)
{
    memset(w->bits, 0xFF, sizeof(w->bits));
    w->base = cluster & ~static_cast<int64_t>(NTFS_BITMAP_WINDOW_CLUSTERS - 1);
    if (vol->lcnbmp_na == nullptr) {
        log_message(LOG_LEVEL_ERROR, "Couldn't open $Bitmap\n");
        return -1;
    }
    s64 at = w->base / 8;
    if (ntfs_attr_pread(vol->lcnbmp_na, at, NTFS_BITMAP_WINDOW_BYTES, w->bits) < 0) {
        memset(w->bits, 0xFF, sizeof(w->bits));
        log_message(LOG_LEVEL_ERROR, "Couldn't read $Bitmap\n");
        return -1;
    }
    return 0;
}

int ntfs_cluster_in_use(struct _ntfs_volume *volume, int64_t cluster)
{
    if (volume == nullptr || cluster < 0)
        return -1;
    ntfs_bitmap_window_t scratch;
    scratch.base = -1;
    ntfs_bitmap_window_t *w = window_of(volume, &scratch);
    if (w->base < 0 || cluster < w->base || cluster >= w->base + NTFS_BITMAP_WINDOW_CLUSTERS) {
        if (load_window(volume, w, cluster) != 0)
            return -1;
    }
    int64_t bit = cluster - w->base;
    return (w->bits[bit >> 3] >> (bit & 7)) & 1;
}

uint64_t ntfs_clusters_in_use(ntfs_volume *vol, int64_t lcn, int64_t count, bool *read_error)
{
    ntfs_bitmap_window_t scratch;
    scratch.base = -1;
    ntfs_bitmap_window_t *w = window_of(vol, &scratch);
    uint64_t used = 0;
    int64_t c = lcn;
    const int64_t end = lcn + count;
    while (c < end) {
        if (w->base < 0 || c < w->base || c >= w->base + NTFS_BITMAP_WINDOW_CLUSTERS) {
            if (load_window(vol, w, c) != 0 && read_error != nullptr)
                *read_error = true;
        }
        int64_t stop = w->base + NTFS_BITMAP_WINDOW_CLUSTERS < end ? w->base + NTFS_BITMAP_WINDOW_CLUSTERS : end;
        for (int64_t bit = c - w->base; c < stop; c++, bit++) {
            if ((bit & 7) == 0 && stop - c >= 8) {
                used += static_cast<uint64_t>(__builtin_popcount(w->bits[bit >> 3]));
                c += 7;
                bit += 7;
                continue;
            }
            used += (w->bits[bit >> 3] >> (bit & 7)) & 1;
        }
    }
    return used;
}

int64_t ntfs_bitmap_pread(struct _ntfs_volume *volume, uint64_t offset, void *buffer, uint32_t count)
{
    if (volume == nullptr || volume->lcnbmp_na == nullptr)
        return -2;
    if (offset > static_cast<uint64_t>(INT64_MAX))
        return 0;
    const s64 got = ntfs_attr_pread(volume->lcnbmp_na, static_cast<s64>(offset), count, buffer);
    return got < 0 ? -1 : got;
}
