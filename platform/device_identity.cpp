/*
 * Reduces a place on disk to roots: whole-disk device numbers, image files by device and inode, or
 * a bare device number when nothing else is found. roots_of_devnum maps a device number to its
 * sysfs folder, records that folder's whole disk, recurses into device-mapper and RAID members
 * under "slaves", and records a loop device's backing file. Only when asked does it follow the
 * disk that holds that backing file. A file system with no sysfs entry is traced through its
 * mountinfo source, but only on a first, depth-0 call. volume_shares_device compares the volume's
 * roots with the folder's roots, and any common root means the two share a device.
 */
#include "platform/device_identity.h"

#include "platform/inproc_device.h"
#include "platform/path.h"
#include "platform/volume_map.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

const int MAX_DEPTH = 16; // device stacks are shallow; this bounds a cycle

void add(std::vector<device_root_t> &roots, const device_root_t &r)
{
    // Linear search keeps each root once, even when several paths reach the same disk.
    if (std::find(roots.begin(), roots.end(), r) == roots.end())
        roots.push_back(r);
}

dev_t devnum_of(const std::string &dir)
{
    unsigned maj = 0, min = 0;
    // The "dev" attribute reads as "major:minor". Anything unparsable gives 0, which callers treat
    // as no device.
    if (sscanf(sysfs_read_text(dir + "/dev").c_str(), "%u:%u", &maj, &min) != 2)
        return 0;
    return makedev(maj, min);
}

// The block device a file system without a sysfs entry (btrfs, for one) was mounted
// from, by its line in /proc/self/mountinfo; 0 when there is none.
dev_t mount_source_devnum(dev_t dev)
{
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    char want[32];
    snprintf(want, sizeof(want), "%u:%u", major(dev), minor(dev));
    while (std::getline(in, line)) {
        // id parent major:minor root mountpoint options... - fstype source super-options
        size_t a = line.find(' ');
        // The third space-separated field is major:minor and must equal want exactly. For "36 35
        // 0:45 / /mnt rw - btrfs /dev/sdb1 rw" with want "0:45", the line matches.
        size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
        size_t c = b == std::string::npos ? b : line.find(' ', b + 1);
        if (c == std::string::npos || line.compare(b + 1, c - b - 1, want) != 0)
            continue;
        size_t sep = line.find(" - ");
        if (sep == std::string::npos)
            continue;
        // After " - " comes the fstype and then the source, so f is the space that ends the
        // fstype. In the example line, the source is "/dev/sdb1".
        size_t f = line.find(' ', sep + 3);
        size_t g = f == std::string::npos ? f : line.find(' ', f + 1);
        if (f == std::string::npos)
            continue;
        std::string source = line.substr(f + 1, g == std::string::npos ? std::string::npos : g - f - 1);
        struct stat st;
        // Only a source that stats as a block device counts. A source such as "tmpfs" or a path
        // that does not exist is skipped.
        if (stat(source.c_str(), &st) == 0 && S_ISBLK(st.st_mode))
            return st.st_rdev;
    }
    return 0;
}

void roots_of_devnum(dev_t dev, const std::string &sys_root, bool follow_backing_device, int depth,
                     std::vector<device_root_t> &roots)
{
    std::string dir = sysfs_dir_of_devnum(dev, sys_root);
    if (dir.empty()) {
        // The mountinfo lookup happens only at depth 0, and a source equal to dev is ignored so
        // the recursion cannot loop on itself.
        dev_t source = depth == 0 ? mount_source_devnum(dev) : 0;
        if (source != 0 && source != dev)
            roots_of_devnum(source, sys_root, follow_backing_device, depth + 1, roots);
        else
            add(roots, {device_root_t::OTHER, static_cast<uint64_t>(dev), 0});
        return;
    }
    std::string disk = sysfs_disk_dir(dir);
    dev_t disk_dev = devnum_of(disk);
    // The whole disk is recorded even when its own "dev" cannot be read. In that case the queried
    // number stands in as the disk root.
    add(roots, {device_root_t::DISK, static_cast<uint64_t>(disk_dev != 0 ? disk_dev : dev), 0});
    // Recursion stops at MAX_DEPTH even when sysfs links form a cycle; the disk root is still
    // recorded.
    if (depth >= MAX_DEPTH)
        return;
    // Device mapper and RAID: the members' disks.
    if (DIR *d = opendir((disk + "/slaves").c_str())) {
        while (dirent *e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            char buf[4096];
            std::string member = disk + "/slaves/" + e->d_name;
            // Each slave entry is a link. Resolving it gives the member's folder, whose "dev" is
            // the next number to walk.
            if (realpath(member.c_str(), buf) == nullptr)
                continue;
            if (dev_t m = devnum_of(buf))
                roots_of_devnum(m, sys_root, follow_backing_device, depth + 1, roots);
        }
        closedir(d);
    }
    // A loop device: its backing file, and where that file's bytes live.
    std::string backing = sysfs_read_text(disk + "/loop/backing_file");
    struct stat st;
    if (!backing.empty() && stat(backing.c_str(), &st) == 0) {
        // The backing file is recorded by identity. Its own disks are walked only when following,
        // so a volume lookup stops at the file.
        add(roots, {device_root_t::FILE, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)});
        if (follow_backing_device)
            roots_of_devnum(st.st_dev, sys_root, true, depth + 1, roots);
    }
}

} // namespace

std::vector<device_root_t> device_roots_of_devnum(dev_t devnum, bool follow_backing_device, const std::string &sys_root)
{
    std::vector<device_root_t> roots;
    // Without following, the walk starts at depth 1, which also skips the mountinfo fallback.
    roots_of_devnum(devnum, sys_root, follow_backing_device, follow_backing_device ? 0 : 1, roots);
    return roots;
}

std::vector<device_root_t> folder_device_roots(const std::string &path, const std::string &sys_root)
{
    std::vector<device_root_t> roots;
    std::string p = path.empty() ? std::string(".") : path;
    struct stat st;
    // The folder may not exist yet: its nearest existing parent decides.
    while (stat(p.c_str(), &st) != 0) {
        size_t slash = p.find_last_of('/');
        if (slash == std::string::npos)
            p = ".";
        else if (slash == 0)
            p = "/";
        else
            p.resize(slash);
        if (p == "/" || p == ".") {
            if (stat(p.c_str(), &st) != 0)
                return roots;
            break;
        }
    }
    roots_of_devnum(st.st_dev, sys_root, true, 0, roots);
    return roots;
}

std::vector<device_root_t> volume_device_roots(const std::string &target, const std::string &sys_root)
{
    std::vector<device_root_t> roots;
    struct stat st;
    if (stat(target.c_str(), &st) != 0)
        return roots;
    // A regular file is its own single root, and a block device is walked without its backing
    // file's disk. Any other file type gives no roots, which leads to -1 below.
    if (S_ISREG(st.st_mode))
        add(roots, {device_root_t::FILE, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)});
    else if (S_ISBLK(st.st_mode))
        roots_of_devnum(st.st_rdev, sys_root, false, 1, roots);
    return roots;
}

int volume_shares_device(const char *volume, const char *folder)
{
    if (volume == nullptr || folder == nullptr)
        return -1;
    std::string target = volume;
    if (char letter = volume_path_letter(volume)) {
        // In-memory devices report 0 before any path lookup. A letter that is not in memory is
        // replaced by its mapped target.
        if (inproc_device_find(volume))
            return 0; // served from memory: no folder can hold it
        target = volume_map_target(letter);
    }
    if (target.empty())
        return -1;
    std::vector<device_root_t> v = volume_device_roots(target);
    std::vector<device_root_t> f = folder_device_roots(host_path(folder));
    // If either side has no roots, nothing can be compared, so the result is -1.
    if (v.empty() || f.empty())
        return -1;
    // A single root shared by both sides is enough to return 1.
    for (const auto &r : f)
        if (std::find(v.begin(), v.end(), r) != v.end())
            return 1;
    return 0;
}
