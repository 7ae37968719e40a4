/*
 * Checks that device roots worked out from a sysfs tree tell when a volume being read and a folder
 * being written sit on the same disk. It also checks that volume_shares_device answers 0 or -1 for
 * image volumes, in-process devices, unmapped letters and a null volume. The first test builds a
 * fake tree, turns major:minor numbers into root sets, and compares the sets by intersection. The
 * second maps letters through RECOVERY_VOLUMES and unsets it before the checks that must see no
 * mapping.
 */
#include "platform/device_identity.h"

#include "fake_sysfs.h"
#include "support/fake_device.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// True as soon as one root of a appears in b, so an empty set on either side gives false.
bool overlap(const std::vector<device_root_t> &a, const std::vector<device_root_t> &b)
{
    for (const auto &r : a)
        if (std::find(b.begin(), b.end(), r) != b.end())
            return true;
    return false;
}

// Compares devices, not names: partitions of one disk, a mapped device over a partition,
// a loop device over an image file.
TEST(DeviceIdentity, DisksBeneathDevices)
{
    fake_sysfs fs("device_identity_tree");
    std::string sda = fs.disk("sda", "8:0", 1000);
    fs.partition(sda, "sda1", "8:1", 100);
    fs.partition(sda, "sda2", "8:2", 100);
    std::string sdb = fs.disk("sdb", "8:16", 1000);
    fs.partition(sdb, "sdb1", "8:17", 100);
    std::string dm = fs.disk("dm-0", "253:0", 100, "virtual");
    std::filesystem::create_directories(dm + "/slaves");
    // The slaves link makes dm-0 resolve down to sda2, so a folder on 253:0 shares roots with sda.
    std::filesystem::create_directory_symlink(sda + "/sda2", dm + "/slaves/sda2");
    std::string image = fs.base + "/card.img";
    testsupport::write_file(image, "x", 1);
    std::string loop = fs.disk("loop0", "7:0", 100, "virtual");
    // The backing file path ends in a newline, as the kernel writes it; the image must resolve to
    // the same roots as loop0 and its partition.
    fake_sysfs::put(loop + "/loop/backing_file", image + "\n");
    fs.partition(loop, "loop0p1", "259:8", 50);

    // The folder flag picks the folder side of the comparison; the volume side passes false.
    auto roots = [&](unsigned maj, unsigned min, bool folder) {
        return device_roots_of_devnum(makedev(maj, min), folder, fs.sys);
    };
    struct {
        const char *what;
        std::vector<device_root_t> volume;
        std::vector<device_root_t> folder;
        bool shared;
    } cases[] = {
        {"sda1 vs folder on sda2", roots(8, 1, false), roots(8, 2, true), true},
        {"sda1 vs folder on sdb1", roots(8, 1, false), roots(8, 17, true), false},
        {"whole sda vs folder on sda1", roots(8, 0, false), roots(8, 1, true), true},
        {"sda1 vs folder on LVM over sda2", roots(8, 1, false), roots(253, 0, true), true},
        {"sdb1 vs folder on LVM over sda2", roots(8, 17, false), roots(253, 0, true), false},
        {"image vs folder on its loop partition", volume_device_roots(image, fs.sys), roots(259, 8, true), true},
        {"loop0p1 vs folder on loop0", roots(259, 8, false), roots(7, 0, true), true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.shared, overlap(c.volume, c.folder)) << c.what;
}

TEST(DeviceIdentity, ImageVolumesAndFolders)
{
    std::string dir = testsupport::scratch_dir("device_identity_files");
    std::string image = dir + "/vol.img";
    testsupport::write_file(image, "0123456789", 10);
    setenv("RECOVERY_VOLUMES", ("C=" + image).c_str(), 1);
    // A folder beside an image can't change the image's bytes.
    EXPECT_EQ(0, volume_shares_device("\\\\.\\C:", dir.c_str()));
    EXPECT_EQ(0, volume_shares_device(image.c_str(), (dir + "\\not\\made\\yet").c_str()));
    // D is not mapped, so the volume cannot be resolved at all and the answer is -1 rather than 0.
    EXPECT_EQ(-1, volume_shares_device("\\\\.\\D:", dir.c_str())); // no such volume
    EXPECT_EQ(-1, volume_shares_device(nullptr, dir.c_str()));
    unsetenv("RECOVERY_VOLUMES");
    {
        // The guard registers Q: as an in-process device only for this block; a device that is not
        // in the tree shares nothing with dir, so the answer is 0.
        testsupport::fake_device_guard dev("\\\\.\\Q:", std::vector<uint8_t>(512), 512);
        EXPECT_EQ(0, volume_shares_device("\\\\.\\Q:", dir.c_str()));
    }
    // A folder that is not there yet counts by its nearest existing parent.
    EXPECT_FALSE(folder_device_roots(dir + "/a/b/c").empty());
    EXPECT_EQ(folder_device_roots(dir), folder_device_roots(dir + "/a/b/c"));
}

} // namespace
