/*
 * Gathers what Linux reports about block devices, under a sysfs root that the caller chooses. A
 * device number leads to its resolved sysfs folder. A partition folder is recognised by its
 * "partition" file, and its whole disk is the parent folder. Physical disks are listed from
 * class/block, skipping partitions, folders without a device link and optical drives, in natural
 * order. sysfs_device_facts fills sizes and descriptor texts from attributes alone.
 * block_device_facts then overrides the size, sector size and geometry with the driver's ioctl
 * answers wherever those succeed.
 */
#include "platform/block_device.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

static std::string read_all(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file yields "", which callers cannot tell apart from an empty
    // attribute.
    if (!in)
        return "";
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string sysfs_read_text(const std::string &path)
{
    std::string s = read_all(path);
    // Strips every trailing newline and NUL, not just one.
    while (!s.empty() && (s.back() == '\n' || s.back() == '\0'))
        s.pop_back();
    return s;
}

static bool exists(const std::string &path)
{
    struct stat st;
    // lstat does not follow links, so a "device" symlink counts as present even when its target is
    // gone.
    return lstat(path.c_str(), &st) == 0;
}

static std::string resolve(const std::string &path)
{
    char buf[PATH_MAX];
    // An unresolvable path yields "", which callers treat as no folder.
    if (realpath(path.c_str(), buf) == nullptr)
        return "";
    return buf;
}

std::string sysfs_dir_of_devnum(dev_t devnum, const std::string &sys_root)
{
    // sysfs links each block device under dev/block/MAJOR:MINOR, for example dev/block/8:1.
    // Resolving that link gives its folder under devices.
    std::string link = sys_root + "/dev/block/" + std::to_string(major(devnum)) + ":" + std::to_string(minor(devnum));
    return resolve(link);
}

bool sysfs_is_partition(const std::string &dir)
{
    return exists(dir + "/partition");
}

std::string sysfs_disk_dir(const std::string &dir)
{
    if (!sysfs_is_partition(dir))
        return dir;
    // A partition folder sits inside its disk's folder, so dropping the last component gives the
    // disk, for example .../sda/sda1 becomes .../sda.
    return dir.substr(0, dir.rfind('/'));
}

bool natural_less(const std::string &a, const std::string &b)
{
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        // Two digit runs compare by value: leading zeros are skipped, a longer run is larger, and
        // runs of equal length compare as text. For "sda2" against "sda10", the runs "2" and "10"
        // differ in length, so the result is true.
        if (isdigit(static_cast<unsigned char>(a[i])) && isdigit(static_cast<unsigned char>(b[j]))) {
            size_t i2 = i, j2 = j;
            while (i2 < a.size() && a[i2] == '0')
                i2++;
            while (j2 < b.size() && b[j2] == '0')
                j2++;
            size_t ie = i2, je = j2;
            while (ie < a.size() && isdigit(static_cast<unsigned char>(a[ie])))
                ie++;
            while (je < b.size() && isdigit(static_cast<unsigned char>(b[je])))
                je++;
            if (ie - i2 != je - j2)
                return ie - i2 < je - j2;
            int c = a.compare(i2, ie - i2, b, j2, je - j2);
            if (c != 0)
                return c < 0;
            i = ie;
            j = je;
        } else {
            if (a[i] != b[j])
                return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
            i++;
            j++;
        }
    }
    // When one name is a prefix of the other, the shorter one sorts first. Names equal up to
    // leading zeros, such as "a01" and "a1", compare as equivalent.
    return a.size() - i < b.size() - j;
}

std::vector<std::string> physical_disk_names(const std::string &sys_root)
{
    std::vector<std::string> names;
    std::string cls = sys_root + "/class/block";
    DIR *d = opendir(cls.c_str());
    if (d == nullptr)
        return names;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        // Skips "." and ".." and any other name starting with a dot.
        if (name[0] == '.')
            continue;
        std::string dir = resolve(cls + "/" + name);
        // Drops unresolvable entries, partitions, and virtual devices that have no "device" link.
        if (dir.empty() || sysfs_is_partition(dir) || !exists(dir + "/device"))
            continue;
        // SCSI peripheral type 5 is a CD/DVD drive: not a physical drive on Windows.
        if (sysfs_read_text(dir + "/device/type") == "5" || name.rfind("sr", 0) == 0)
            continue;
        names.push_back(name);
    }
    closedir(d);
    std::sort(names.begin(), names.end(), natural_less);
    return names;
}

// The SCSI unit serial number page: byte 1 is 0x80, bytes 2-3 the length, text from 4.
static std::string serial_from_vpd80(const std::string &page)
{
    if (page.size() < 4 || static_cast<unsigned char>(page[1]) != 0x80)
        return "";
    // The length is big-endian in bytes 2-3 and is clamped to the bytes actually present.
    size_t len = (static_cast<unsigned char>(page[2]) << 8) | static_cast<unsigned char>(page[3]);
    return page.substr(4, std::min(len, page.size() - 4));
}

static std::string first_text(const std::string &dir, std::initializer_list<const char *> names)
{
    for (const char *n : names) {
        std::string t = sysfs_read_text(dir + "/" + n);
        if (!t.empty())
            return t;
    }
    return "";
}

device_facts_t sysfs_device_facts(const std::string &dir)
{
    device_facts_t f;
    std::string disk = sysfs_disk_dir(dir);
    f.size = strtoull(sysfs_read_text(dir + "/size").c_str(), nullptr, 10) * 512; // counted in 512-byte units
    unsigned long ss = strtoul(sysfs_read_text(disk + "/queue/logical_block_size").c_str(), nullptr, 10);
    // A zero or unparsable logical block size falls back to 512.
    f.sector_size = ss != 0 ? static_cast<uint32_t>(ss) : 512;
    if (sysfs_read_text(disk + "/removable") == "1")
        f.media_type = 11; // RemovableMedia
    f.has_descriptor = true;
    // The descriptor texts come from the whole disk's folder, so a partition reports its disk's
    // vendor, model, revision and serial.
    f.vendor = first_text(disk, {"device/vendor"});
    f.product = first_text(disk, {"device/model", "device/name"});
    f.revision = first_text(disk, {"device/rev", "device/firmware_rev", "device/fwrev"});
    f.serial = first_text(disk, {"device/serial", "serial"});
    if (f.serial.empty())
        f.serial = serial_from_vpd80(read_all(disk + "/device/vpd_pg80"));
    return f;
}

device_facts_t block_device_facts(int fd, const std::string &dir)
{
    // With no sysfs folder, the facts start as device_facts_t defaults.
    device_facts_t f = dir.empty() ? device_facts_t() : sysfs_device_facts(dir);
    uint64_t size = 0;
    // Each ioctl answer replaces the sysfs value only when that ioctl succeeds.
    if (ioctl(fd, BLKGETSIZE64, &size) == 0)
        f.size = size;
    int ss = 0;
    if (ioctl(fd, BLKSSZGET, &ss) == 0 && ss > 0)
        f.sector_size = static_cast<uint32_t>(ss);
    hd_geometry geo = {};
    // A zero head or sector count is treated like no answer at all, so the 255/63 fallback is
    // used.
    if (ioctl(fd, HDIO_GETGEO, &geo) == 0 && geo.heads != 0 && geo.sectors != 0) {
        f.heads = geo.heads;
        f.sectors_per_track = geo.sectors;
    } else {
        f.heads = 255;
        f.sectors_per_track = 63;
    }
    f.cylinders = 0; // the driver's count is 16 bits wide: derive it from the size
    return f;
}
