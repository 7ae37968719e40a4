#pragma once
// For the NTFS sources only. libntfs-3g's headers define BOOL, min and max and are not
// made for C++ around the Windows stand-in headers, so they are included here and
// nowhere else; every standard header these sources need comes first.
// Implemented in ntfs_mount.cpp, ntfs_io.cpp, ntfs_dir.cpp, ntfs_attr.cpp,
// ntfs_bitmap.cpp and name_codec_ntfs.cpp.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ctime>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <vector>

#include "file_recovery/fs/fs_util.h"
#include "file_recovery/fs/ntfs/ntfs.h"

// The library's headers expect its build configuration to say what the system has.
#ifndef HAVE_TIME_H
#define HAVE_TIME_H 1
#endif
#ifndef HAVE_SYS_STAT_H
#define HAVE_SYS_STAT_H 1
#endif
#ifndef HAVE_GETTIMEOFDAY
#define HAVE_GETTIMEOFDAY 1
#endif

// The library is C and its headers don't say so.
extern "C" {
#include <ntfs-3g/types.h>
#include <ntfs-3g/support.h>
#include <ntfs-3g/layout.h>
#include <ntfs-3g/device.h>
#include <ntfs-3g/volume.h>
#include <ntfs-3g/inode.h>
#include <ntfs-3g/attrib.h>
#include <ntfs-3g/dir.h>
#include <ntfs-3g/mft.h>
#include <ntfs-3g/mst.h>
#include <ntfs-3g/runlist.h>
#include <ntfs-3g/logging.h>
}

// A 512-byte window of $Bitmap: 4096 clusters from `base`.
#define NTFS_BITMAP_WINDOW_BYTES 512
#define NTFS_BITMAP_WINDOW_CLUSTERS (NTFS_BITMAP_WINDOW_BYTES * 8)

struct ntfs_bitmap_window_t {
    int64_t base; // first cluster of the window, -1 when nothing is loaded
    uint8_t bits[NTFS_BITMAP_WINDOW_BYTES];
};

// Private data of the library's device record: one per mount, so the $Bitmap window
// starts empty with every mount.
struct ntfs_dev_priv_t {
    disk_dev_t *disk;
    part_rec_t partition; // a copy: the caller's record may go before the unmount
    uint64_t position;    // for the sequential read and write
    ntfs_bitmap_window_t window;
};

// The volume mounted read-only over the engine's disk, as a folder context's private
// data (ntfs_mount.cpp): null, errno set, when it can't be; released by ntfs_unmount.
ntfs_ctx_priv_t *ntfs_mount(disk_dev_t *disk, const part_rec_t *partition);
void ntfs_unmount(ntfs_ctx_priv_t *mount);

// Device operations over the engine's disk (ntfs_io.cpp).
extern struct ntfs_device_operations ntfs_device_daltrix_io_ops;
int ntfs_device_daltrix_io_open(struct ntfs_device *dev, int flags);
int ntfs_device_daltrix_io_close(struct ntfs_device *dev);
s64 ntfs_device_daltrix_io_seek(struct ntfs_device *dev, s64 offset, int whence);
s64 ntfs_device_daltrix_io_read(struct ntfs_device *dev, void *buffer, s64 count);
s64 ntfs_device_daltrix_io_write(struct ntfs_device *dev, const void *buffer, s64 count);
s64 ntfs_device_daltrix_io_pread(struct ntfs_device *dev, void *buffer, s64 count, s64 offset);
s64 ntfs_device_daltrix_io_pwrite(struct ntfs_device *dev, const void *buffer, s64 count, s64 offset);
int ntfs_device_daltrix_io_sync(struct ntfs_device *dev);
int ntfs_device_daltrix_io_stat(struct ntfs_device *dev, struct stat *buf);
int ntfs_device_daltrix_io_ioctl(struct ntfs_device *dev, unsigned long request, void *argp);

// The listing callback handed to ntfs_readdir (ntfs_dir.cpp); `priv` is the context's
// ntfs_ctx_priv_t. 0 goes on, -1 stops the folder.
int ntfs_dx_list_entry(void *priv, const ntfschar *name, const int name_len, const int name_type, const s64 pos,
                       const MFT_REF mref, const unsigned dt_type);

// Records below this number are the file system's own ($MFT, $Bitmap, ...).
#define FIRST_NORMAL_RECORD 16

// A folder whose index does not read whole (a sector of it failed) is listed from the
// other side: the file records in use that name it as their parent, each that reads
// (ntfs_dir_records.cpp). Made once per mount, by one pass over the master file table
// (a stop ends it: what was found by then is kept).
struct ntfs_child_t {
    uint64_t mref; // with the record's sequence number
    unsigned dt_type;
    uint8_t name_type;
    std::vector<ntfschar> name;
};
ntfs_children_t *ntfs_children_find(ntfs_volume *vol, const std::atomic<int32_t> *run_control);
// The children of a folder (its record number), in record order.
void ntfs_children_of(const ntfs_children_t *children, uint64_t folder, std::vector<const ntfs_child_t *> *out);
void ntfs_children_free(ntfs_children_t *children);

// Attribute search on a raw record that passed ntfs_raw_record_check (ntfs_attr.cpp).
// The first attribute of a type, or null.
ATTR_RECORD *ntfs_attr_first_of_type(ATTR_TYPES type, MFT_RECORD *record);
// The next attribute of a type through a search context made by
// ntfs_attr_get_search_ctx(null, record), or null (EINVAL without a context).
ATTR_RECORD *ntfs_attr_next_of_type(ATTR_TYPES type, ntfs_attr_search_ctx *ctx);
// The index block size of the first $INDEX_ROOT of an open record, or 0.
uint32_t ntfs_index_root_of(ntfs_inode *inode);

// A raw record checked before anything in it is used: "FILE" magic, the volume's record
// size, the attribute walk inside the record (every length, name and resident value in
// bounds, $FILE_NAME and $STANDARD_INFORMATION values long enough) and the library's
// own record check. true when sound.
bool ntfs_raw_record_check(const ntfs_volume *vol, uint64_t mft_number, MFT_RECORD *record);
// Reads record mft_number from $MFT into buffer (vol->mft_record_size bytes), applies
// the multi-sector fix-up and checks it: 0, or -1 (the buffer then holds zeros).
int ntfs_read_raw_record(ntfs_volume *vol, uint64_t mft_number, uint8_t *buffer);
// Number of records the master file table holds.
uint64_t ntfs_mft_record_count(const ntfs_volume *vol);

// Clusters in use among [lcn, lcn + count) of the volume's $Bitmap, through the
// mount's window; clusters whose bits can't be read count as in use
// (ntfs_bitmap.cpp). *read_error is set when a part of $Bitmap couldn't be read.
uint64_t ntfs_clusters_in_use(ntfs_volume *vol, int64_t lcn, int64_t count, bool *read_error);

// The name of a stream or file as UTF-8; bytes are UTF-16LE units (name_codec_ntfs.cpp).
std::string ntfs_name_to_utf8(const void *units, size_t count);
// UTF-8 to UTF-16LE units for the library's lookups; false when the text isn't UTF-8.
bool ntfs_utf8_to_name(const char *text, std::vector<ntfschar> *out);
