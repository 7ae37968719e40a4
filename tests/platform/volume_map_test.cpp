#include "platform/block_device.h"
#include "platform/volume_map.h"

#include "fake_sysfs.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

std::string letters(const std::vector<volume_entry_t> &map)
{
    std::string out;
    for (const auto &e : map)
        out += std::string(1, e.letter) + "=" + e.target + ";";
    return out;
}

TEST(VolumeMap, ParsesTheVariable)
{
    struct {
        const char *text;
        const char *map;
    } cases[] = {
        {"C=/dev/sdb1;D=/srv/images/card.img", "C=/dev/sdb1;D=/srv/images/card.img;"},
        {"d=/b.img; c = /a b.img ;", "C=/a b.img;D=/b.img;"}, // case, blanks around, a blank inside
        {"E=/x;E=/y", "E=/y;"},                                // a later entry wins
        {"A=/a;B=/b;C/c;=/d;D=;F=/f", "F=/f;"},                // A/B, no '=', no letter, no target
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.map, letters(volume_map_parse(c.text))) << c.text;
}

TEST(VolumeMap, VariableReplacesTheMachineMap)
{
    setenv("RECOVERY_VOLUMES", "C=/srv/a.img;Q=/dev/sdz1", 1);
    EXPECT_EQ("/srv/a.img", volume_map_target('C'));
    EXPECT_EQ("/dev/sdz1", volume_map_target('q'));
    EXPECT_EQ("", volume_map_target('D'));
    setenv("RECOVERY_VOLUMES", "", 1); // set and empty: no volumes at all
    EXPECT_TRUE(volume_map_entries().empty());
    unsetenv("RECOVERY_VOLUMES");
}

// Extra volumes name real files here ("@" stands for a scratch folder holding one-byte
// images a, b, d, e and demo): the ones the user names are there.
TEST(VolumeMap, ExtraVolumesJoinTheMapInForce)
{
    const std::string dir = testsupport::scratch_dir("volume_map_extra");
    for (const char *name : {"a", "b", "d", "e", "demo"})
        ASSERT_TRUE(testsupport::write_file(dir + "/" + name + ".img", "x", 1));
    auto real = [&dir](std::string text) {
        for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + dir.size()))
            text.replace(at, 1, dir);
        return text;
    };
    const std::vector<volume_entry_t> base = {{'C', "/dev/sda1"}, {'D', "/dev/sdb1"}, {'F', "/dev/sdc1"}};
    struct {
        const char *extra;
        const char *map;
    } cases[] = {
        {"*=@/demo.img", "C=/dev/sda1;D=/dev/sdb1;E=@/demo.img;F=/dev/sdc1;"},   // the first free letter
        {"*=@/a.img;*=@/b.img", "C=/dev/sda1;D=/dev/sdb1;E=@/a.img;F=/dev/sdc1;G=@/b.img;"},
        {"*=@/a.img;E=@/e.img", "C=/dev/sda1;D=/dev/sdb1;E=@/e.img;F=/dev/sdc1;G=@/a.img;"}, // letters first
        {"D=@/d.img", "C=/dev/sda1;D=@/d.img;F=/dev/sdc1;"},                     // replaces the letter
        {"*=;B=/b;x", "C=/dev/sda1;D=/dev/sdb1;F=/dev/sdc1;"},                   // malformed entries skipped
        {"", "C=/dev/sda1;D=/dev/sdb1;F=/dev/sdc1;"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(real(c.map), letters(volume_map_merge(base, real(c.extra)))) << c.extra;

    // Every letter taken: a "*" entry finds none.
    std::vector<volume_entry_t> full;
    for (char l = 'C'; l <= 'Z'; l++)
        full.push_back({l, std::string("/dev/x") + l});
    EXPECT_EQ(24u, volume_map_merge(full, real("*=@/demo.img")).size());

    // Through the environment, beside the variable's map.
    setenv("RECOVERY_VOLUMES", "C=/srv/a.img", 1);
    setenv("RECOVERY_EXTRA_VOLUMES", real("*=@/demo.img").c_str(), 1);
    EXPECT_EQ(real("C=/srv/a.img;D=@/demo.img;"), letters(volume_map_entries()));
    unsetenv("RECOVERY_EXTRA_VOLUMES");
    unsetenv("RECOVERY_VOLUMES");
}

// An extra volume without a path, or whose path is missing, an empty file or a folder,
// takes no letter (the next one keeps its place) and stderr names it, once.
TEST(VolumeMap, ExtraVolumesThatAreNotThereTakeNoLetter)
{
    const std::string dir = testsupport::scratch_dir("volume_map_missing");
    ASSERT_TRUE(testsupport::write_file(dir + "/demo.img", "x", 1));
    ASSERT_TRUE(testsupport::write_file(dir + "/empty.img", "", 0));
    const std::string extra = "F=;*=" + dir + "/gone.img;E=" + dir + "/empty.img;*=" + dir + ";*=" + dir + "/demo.img";
    setenv("RECOVERY_VOLUMES", "C=/srv/a.img", 1);
    setenv("RECOVERY_EXTRA_VOLUMES", extra.c_str(), 1);
    testing::internal::CaptureStderr();
    const std::string map = letters(volume_map_entries());
    volume_map_entries();
    const std::string said = testing::internal::GetCapturedStderr();
    unsetenv("RECOVERY_EXTRA_VOLUMES");
    unsetenv("RECOVERY_VOLUMES");
    EXPECT_EQ("C=/srv/a.img;D=" + dir + "/demo.img;", map);
    EXPECT_EQ("RECOVERY_EXTRA_VOLUMES: \"F=\": no path given; no drive letter given\n"
              "RECOVERY_EXTRA_VOLUMES: \"*=" + dir + "/gone.img\": no such file or device; no drive letter given\n"
              "RECOVERY_EXTRA_VOLUMES: \"E=" + dir + "/empty.img\": the file is empty; no drive letter given\n"
              "RECOVERY_EXTRA_VOLUMES: \"*=" + dir + "\": neither a disk-image file nor a block device; no drive letter given\n",
              said);
}

TEST(VolumeMap, DevicePathLetter)
{
    EXPECT_EQ('C', volume_path_letter("\\\\.\\C:"));
    EXPECT_EQ('D', volume_path_letter("\\\\.\\d:"));
    EXPECT_EQ(0, volume_path_letter("\\\\.\\C:\\"));
    EXPECT_EQ(0, volume_path_letter("\\\\.\\PhysicalDrive0"));
    EXPECT_EQ(0, volume_path_letter("C:"));
    EXPECT_EQ(0, volume_path_letter(nullptr));
}

// The default map from a machine with: a partitioned disk (two partitions and an
// extended-partition stub), an unpartitioned disk, an empty card reader, a disk with no
// node we can open, a bound and an unbound loop device, a RAM disk, zram, a mapped
// device and an empty optical drive.
TEST(VolumeMap, DefaultMapFromSysfs)
{
    fake_sysfs fs("volume_map_default");
    std::string sda = fs.disk("sda", "8:0", 1000000);
    fs.partition(sda, "sda1", "8:1", 2048);
    fs.partition(sda, "sda2", "8:2", 2); // extended partition container
    fs.partition(sda, "sda10", "8:10", 4096);
    fs.disk("sdb", "8:16", 8192);
    fs.disk("sdc", "8:32", 0);
    fs.disk("sdd", "8:48", 8192); // no readable node
    std::string loop0 = fs.disk("loop0", "7:0", 4096, "virtual");
    fake_sysfs::put(loop0 + "/loop/backing_file", "/srv/images/card.img\n");
    fs.disk("loop1", "7:1", 0, "virtual");
    fs.disk("ram0", "1:0", 8192, "virtual");
    fs.disk("zram0", "252:0", 8192, "virtual");
    fs.disk("dm-0", "253:0", 8192, "virtual");
    fs.disk("sr0", "11:0", 0);
    for (const char *n : {"sda", "sda1", "sda2", "sda10", "sdb", "sdc", "loop0", "loop1", "ram0", "zram0", "dm-0", "sr0"})
        fs.node(n);
    std::vector<std::string> got = volume_map_scan(fs.sys, fs.dev);
    std::vector<std::string> want = {fs.dev + "/sda1", fs.dev + "/sda10", fs.dev + "/sdb", fs.dev + "/dm-0",
                                     fs.dev + "/loop0"};
    EXPECT_EQ(want, got);

    // The node is the uevent's DEVNAME when there is one.
    std::string md = fs.disk("md127", "9:127", 8192, "virtual");
    fake_sysfs::put(md + "/uevent", "MAJOR=9\nMINOR=127\nDEVNAME=md/data\nDEVTYPE=disk\n");
    fs.node("md/data");
    got = volume_map_scan(fs.sys, fs.dev);
    EXPECT_NE(got.end(), std::find(got.begin(), got.end(), fs.dev + "/md/data"));
}

TEST(VolumeMap, LettersStayWithTheirDevices)
{
    std::vector<volume_entry_t> first = volume_map_assign({}, {"/dev/sda1", "/dev/sdb"});
    EXPECT_EQ("C=/dev/sda1;D=/dev/sdb;", letters(first));
    // A card appears between them in name order: it takes the first free letter.
    std::vector<volume_entry_t> second = volume_map_assign(first, {"/dev/sda1", "/dev/sda5", "/dev/sdb"});
    EXPECT_EQ("C=/dev/sda1;D=/dev/sdb;E=/dev/sda5;", letters(second));
    // A device that goes frees its letter; the others keep theirs.
    std::vector<volume_entry_t> third = volume_map_assign(second, {"/dev/sdb", "/dev/sdc"});
    EXPECT_EQ("C=/dev/sdc;D=/dev/sdb;", letters(third));
    // Twenty-four letters at most.
    std::vector<std::string> many;
    for (int i = 0; i < 30; i++)
        many.push_back("/dev/x" + std::to_string(i));
    std::vector<volume_entry_t> full = volume_map_assign({}, many);
    ASSERT_EQ(24u, full.size());
    EXPECT_EQ('Z', full.back().letter);
    EXPECT_EQ("/dev/x23", full.back().target);
}

TEST(VolumeMap, PhysicalDisksInNameOrder)
{
    fake_sysfs fs("volume_map_physical");
    std::string sdb = fs.disk("sdb", "8:16", 100);
    fs.partition(sdb, "sdb1", "8:17", 50);
    fs.disk("sda", "8:0", 100);
    fs.disk("nvme0n1", "259:0", 100, "pci0000:00/nvme0");
    fs.disk("sr0", "11:0", 100);
    fs.disk("loop0", "7:0", 100, "virtual");
    std::vector<std::string> want = {"nvme0n1", "sda", "sdb"};
    EXPECT_EQ(want, physical_disk_names(fs.sys));
    EXPECT_TRUE(natural_less("sda2", "sda10"));
    EXPECT_FALSE(natural_less("sda10", "sda2"));
    EXPECT_TRUE(natural_less("sd", "sda"));
}

} // namespace
