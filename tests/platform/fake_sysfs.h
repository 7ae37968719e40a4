#pragma once
// A sysfs tree in a scratch folder, shaped as the kernel lays it out: devices under
// devices/, links in class/block and dev/block, attributes as small files.
#include "support/fixtures.h"

#include <filesystem>
#include <fstream>
#include <string>

struct fake_sysfs {
    std::string base; // scratch folder: base/sys and base/dev
    std::string sys;
    std::string dev;

    explicit fake_sysfs(const std::string &name)
        : base(testsupport::scratch_dir(name)), sys(base + "/sys"), dev(base + "/dev")
    {
        std::filesystem::create_directories(sys + "/class/block");
        std::filesystem::create_directories(sys + "/dev/block");
        std::filesystem::create_directories(dev);
    }

    static void put(const std::string &path, const std::string &text)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    // A whole disk; `parent` is "pci0000:00/host0" for hardware, "virtual" otherwise.
    // Hardware disks get a device/ folder. Returns the disk's folder.
    std::string disk(const std::string &name, const std::string &devnum, uint64_t sectors,
                     const std::string &parent = "pci0000:00/host0")
    {
        std::string dir = sys + "/devices/" + parent + "/block/" + name;
        add(dir, name, devnum, sectors);
        if (parent != "virtual")
            std::filesystem::create_directories(dir + "/device");
        return dir;
    }

    std::string partition(const std::string &disk_dir, const std::string &name, const std::string &devnum,
                          uint64_t sectors)
    {
        std::string dir = disk_dir + "/" + name;
        add(dir, name, devnum, sectors);
        put(dir + "/partition", "1\n");
        return dir;
    }

    // A readable node under dev/ for the name (a plain file stands in for the device).
    void node(const std::string &name) { put(dev + "/" + name, ""); }

private:
    void add(const std::string &dir, const std::string &name, const std::string &devnum, uint64_t sectors)
    {
        std::filesystem::create_directories(dir);
        put(dir + "/dev", devnum + "\n");
        put(dir + "/size", std::to_string(sectors) + "\n");
        std::filesystem::create_directory_symlink(dir, sys + "/class/block/" + name);
        std::filesystem::create_directory_symlink(dir, sys + "/dev/block/" + devnum);
    }
};
