#pragma once
// What the machine says about its block devices: sysfs folders, the physical disks in
// order, and the answers of the device queries (BLKSSZGET, BLKGETSIZE64, HDIO_GETGEO,
// and the vendor, product, revision and serial of the parent disk). Every function
// takes the sysfs root so tests can point it at a tree of their own.
#include "platform/inproc_device.h"

#include <string>
#include <sys/types.h>
#include <vector>

#define SYSFS_ROOT "/sys"

// A sysfs attribute's text without its trailing newline; "" when absent.
std::string sysfs_read_text(const std::string &path);

// The device's folder under <sys>/devices (resolved), "" when the number is no block
// device.
std::string sysfs_dir_of_devnum(dev_t devnum, const std::string &sys_root = SYSFS_ROOT);
bool sysfs_is_partition(const std::string &dir);
// The whole disk's folder of a partition folder; the folder itself for a disk.
std::string sysfs_disk_dir(const std::string &dir);

// Names in <sys>/class/block of the physical disks: whole disks with hardware behind
// them (a "device" link), optical drives aside, in natural name order.
std::vector<std::string> physical_disk_names(const std::string &sys_root = SYSFS_ROOT);

// Natural order: digit runs compare by value ("sda2" < "sda10").
bool natural_less(const std::string &a, const std::string &b);

// Facts from sysfs alone (size, logical sector size, removable flag and the parent
// disk's descriptor texts).
device_facts_t sysfs_device_facts(const std::string &dir);
// Facts of an opened block device: the sysfs facts with the size, sector size and
// geometry its driver reports. 255 heads and 63 sectors when it reports none.
device_facts_t block_device_facts(int fd, const std::string &dir);
