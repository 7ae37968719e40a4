#pragma once
// Whether two places share a device, compared by device and file identity, never by
// letter or path text. The export's destination check asks it: a folder on the volume
// being recovered, on another partition of the same disk, or inside a mounted image
// that is the volume, is refused.
#include "platform/block_device.h"

#include <cstdint>
#include <string>
#include <vector>

struct device_root_t {
    enum kind_t {
        DISK,  // a whole block device (dev number)
        FILE,  // an image file (device and inode)
        OTHER, // a file system with no block device found behind it (dev number)
    };
    kind_t kind;
    uint64_t dev;
    uint64_t ino;
    bool operator==(const device_root_t &o) const { return kind == o.kind && dev == o.dev && ino == o.ino; }
};

// Where writes under `path` (its nearest existing folder) end up: the whole disks
// beneath its file system, through device-mapper and RAID members, and for a loop
// device its backing file and that file's own disks.
std::vector<device_root_t> folder_device_roots(const std::string &path, const std::string &sys_root = SYSFS_ROOT);
// What a volume's bytes are: the image file, or the whole disks beneath the block
// device (and the backing file of a loop device). Empty when it can't be looked at.
std::vector<device_root_t> volume_device_roots(const std::string &target, const std::string &sys_root = SYSFS_ROOT);

// The roots of one device number (for tests): as folder_device_roots when
// `follow_backing_device` is true, as volume_device_roots when false.
std::vector<device_root_t> device_roots_of_devnum(dev_t devnum, bool follow_backing_device,
                                                  const std::string &sys_root = SYSFS_ROOT);

// 1 when writing under `folder` could change the bytes of `volume` (a device path such
// as "\\.\C:" or the target path itself), 0 when it can't, -1 when either can't be
// resolved (callers refuse then).
int volume_shares_device(const char *volume, const char *folder);
