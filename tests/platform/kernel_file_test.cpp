// The kernel calls over plain files, volumes (image files and a loop device) and the
// physical-disk query handle.
#include "platform/block_device.h"
#include "platform/handle_table.h"
#include "platform/win32.h"

#include "fake_sysfs.h"
#include "support/failing_disk_mount.h"
#include "support/fake_device.h"
#include "support/fixtures.h"
#include "support/mem_disk.h"
#include "support/mounted_volume.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <tuple>
#include <unistd.h>

namespace {

struct env_guard {
    explicit env_guard(const std::string &value) { setenv("RECOVERY_VOLUMES", value.c_str(), 1); }
    ~env_guard() { unsetenv("RECOVERY_VOLUMES"); }
};

HANDLE open_read(const std::string &path)
{
    return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                       nullptr);
}

TEST(KernelFile, CreateWriteSeekReadClose)
{
    std::string dir = testsupport::scratch_dir("kernel_file_basic");
    std::string path = dir + "\\sub.bin"; // the system's separator reaches the OS as '/'
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0,
                           nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    EXPECT_TRUE(std::filesystem::exists(dir + "/sub.bin"));
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
    EXPECT_EQ(10u, n);
    EXPECT_EQ(4u, SetFilePointer(h, 4, nullptr, FILE_BEGIN));
    char buf[16] = {};
    ASSERT_TRUE(ReadFile(h, buf, sizeof(buf), &n, nullptr));
    EXPECT_EQ(6u, n);
    EXPECT_STREQ("456789", buf);
    ASSERT_TRUE(ReadFile(h, buf, 4, &n, nullptr)); // at the end: success, nothing read
    EXPECT_EQ(0u, n);
    DWORD high = 7;
    EXPECT_EQ(10u, GetFileSize(h, &high));
    EXPECT_EQ(0u, high);
    EXPECT_TRUE(FlushFileBuffers(h));
    EXPECT_TRUE(CloseHandle(h));
    // A closed handle, and one that was never handed out, are refused.
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
    EXPECT_FALSE(ReadFile(reinterpret_cast<HANDLE>(static_cast<intptr_t>(4096)), buf, 1, &n, nullptr));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
    EXPECT_FALSE(ReadFile(INVALID_HANDLE_VALUE, buf, 1, &n, nullptr));
}

TEST(KernelFile, CreationDispositionsAndErrors)
{
    std::string dir = testsupport::scratch_dir("kernel_file_errors");
    std::string path = dir + "/f.txt";
    testsupport::write_file(path, "old", 3);
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    EXPECT_EQ(INVALID_HANDLE_VALUE, h);
    EXPECT_EQ(ERROR_FILE_EXISTS, GetLastError());
    h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError()); // replaced, as Windows reports it
    char c;
    DWORD n;
    EXPECT_FALSE(ReadFile(h, &c, 1, &n, nullptr)); // opened for writing only
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
    CloseHandle(h);
    EXPECT_EQ(0u, std::filesystem::file_size(path));

    EXPECT_EQ(INVALID_HANDLE_VALUE, open_read(dir + "/missing.txt"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
    EXPECT_EQ(INVALID_HANDLE_VALUE, open_read(dir)); // a folder is no file
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
    EXPECT_STREQ("Access is denied.", win32_error_text(ERROR_ACCESS_DENIED));
    EXPECT_STREQ("Unknown error 9999.", win32_error_text(9999));
}

TEST(KernelFile, SetFilePointerRanges)
{
    std::string path = testsupport::scratch_dir("kernel_file_seek") + "/s.bin";
    testsupport::write_file(path, "abcdef", 6);
    HANDLE h = open_read(path);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    LONG high = 1; // 4 GiB + 16: past the end is allowed, the high half comes back
    EXPECT_EQ(16u, SetFilePointer(h, 16, &high, FILE_BEGIN));
    EXPECT_EQ(1, high);
    EXPECT_EQ(ERROR_SUCCESS, GetLastError());
    // Without a high half the answer must fit 32 bits.
    EXPECT_EQ(INVALID_SET_FILE_POINTER, SetFilePointer(h, 0, nullptr, FILE_CURRENT));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
    EXPECT_EQ(INVALID_SET_FILE_POINTER, SetFilePointer(h, -7, nullptr, FILE_END));
    EXPECT_EQ(ERROR_NEGATIVE_SEEK, GetLastError());
    high = 0;
    EXPECT_EQ(4u, SetFilePointer(h, -2, nullptr, FILE_END));
    // An all-ones low half is a position, not a failure, when the last error is clear.
    high = 0;
    EXPECT_EQ(0xFFFFFFFFu, SetFilePointer(h, -1, &high, FILE_BEGIN));
    EXPECT_EQ(ERROR_SUCCESS, GetLastError());
    CloseHandle(h);
}

TEST(KernelFile, ImageVolumeIsReadOnly)
{
    std::string dir = testsupport::scratch_dir("kernel_file_volume");
    std::string image = dir + "/card.img";
    std::vector<uint8_t> bytes = testsupport::patterned_bytes(3 * 1024 * 1024 + 512);
    testsupport::write_file(image, bytes.data(), bytes.size());
    env_guard env("C=" + image + ";D=" + dir + "/missing.img;E=" + dir);

    HANDLE h = open_read("\\\\.\\C:");
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    std::vector<uint8_t> got(1024);
    DWORD n = 0;
    LONG high = 0;
    SetFilePointer(h, 1024 * 1024, &high, FILE_BEGIN);
    ASSERT_TRUE(ReadFile(h, got.data(), 1024, &n, nullptr));
    EXPECT_EQ(0, memcmp(got.data(), bytes.data() + 1024 * 1024, 1024));

    // An image answers as a disk of 512-byte sectors with 255 heads and 63 sectors.
    DISK_GEOMETRY_EX gx = {};
    ASSERT_TRUE(DeviceIoControl(h, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, &gx, sizeof(gx), &n, nullptr));
    EXPECT_EQ(512u, gx.Geometry.BytesPerSector);
    EXPECT_EQ(255u, gx.Geometry.TracksPerCylinder);
    EXPECT_EQ(63u, gx.Geometry.SectorsPerTrack);
    EXPECT_EQ(0, gx.Geometry.Cylinders.QuadPart);
    EXPECT_EQ(static_cast<int64_t>(bytes.size()), gx.DiskSize.QuadPart);
    GET_LENGTH_INFORMATION len = {};
    ASSERT_TRUE(DeviceIoControl(h, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &len, sizeof(len), &n, nullptr));
    EXPECT_EQ(static_cast<int64_t>(bytes.size()), len.Length.QuadPart);
    uint8_t reply[512];
    STORAGE_PROPERTY_QUERY q = {};
    EXPECT_FALSE(DeviceIoControl(h, IOCTL_STORAGE_QUERY_PROPERTY, &q, sizeof(q), reply, sizeof(reply), &n, nullptr));
    EXPECT_EQ(ERROR_INVALID_FUNCTION, GetLastError());
    EXPECT_FALSE(DeviceIoControl(h, 0x12345678, nullptr, 0, reply, sizeof(reply), &n, nullptr));
    EXPECT_EQ(ERROR_INVALID_FUNCTION, GetLastError());
    EXPECT_FALSE(DeviceIoControl(h, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &len, 4, &n, nullptr));
    EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
    // Nothing to flush on a read-only handle, and nothing is asked of the device.
    EXPECT_FALSE(FlushFileBuffers(h));
    EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
    CloseHandle(h);

    ULARGE_INTEGER avail, total, free_total;
    ASSERT_TRUE(GetDiskFreeSpaceExA("C:", &avail, &total, &free_total));
    EXPECT_EQ(bytes.size(), total.QuadPart);
    EXPECT_EQ(0u, avail.QuadPart);
    ASSERT_TRUE(GetDiskFreeSpaceExA(dir.c_str(), &avail, &total, &free_total));
    EXPECT_GT(total.QuadPart, 0u);
    EXPECT_FALSE(GetDiskFreeSpaceExA("G:", &avail, &total, &free_total));

    // Write access is refused to the volume and to its image by any other path, even
    // a creation that would only truncate; other files stay writable.
    struct {
        std::string path;
        DWORD access;
        DWORD creation;
        DWORD error;
    } refused[] = {
        {"\\\\.\\C:", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {"\\\\.\\C:", FILE_WRITE_DATA, OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {image, GENERIC_WRITE, OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {image, GENERIC_WRITE, CREATE_ALWAYS, ERROR_ACCESS_DENIED},
        {dir + "/./card.img", FILE_APPEND_DATA, OPEN_ALWAYS, ERROR_ACCESS_DENIED},
        {"\\\\.\\D:", GENERIC_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND}, // target missing
        {"\\\\.\\E:", GENERIC_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND}, // target is a folder
        {"\\\\.\\F:", GENERIC_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND}, // not mapped
        {"\\\\.\\C:", GENERIC_READ, CREATE_ALWAYS, ERROR_ACCESS_DENIED},
    };
    for (const auto &r : refused) {
        HANDLE w = CreateFileA(r.path.c_str(), r.access, 3, nullptr, r.creation, 0, nullptr);
        EXPECT_EQ(INVALID_HANDLE_VALUE, w) << r.path;
        EXPECT_EQ(r.error, GetLastError()) << r.path;
        if (w != INVALID_HANDLE_VALUE)
            CloseHandle(w);
    }
    EXPECT_EQ(testsupport::read_file(image), bytes);
    HANDLE other = CreateFileA((dir + "/other.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, other);
    CloseHandle(other);
}

TEST(KernelFile, InProcessDeviceAndFailingQueries)
{
    testsupport::fake_device_guard dev("\\\\.\\Q:", testsupport::patterned_bytes(8192), 512);
    HANDLE h = open_read("\\\\.\\Q:");
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    DWORD n = 0;
    DISK_GEOMETRY g = {};
    ASSERT_TRUE(DeviceIoControl(h, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &g, sizeof(g), &n, nullptr));
    EXPECT_EQ(512u, g.BytesPerSector);
    dev->failing_queries = testsupport::fake_device::bit(DEVICE_QUERY_GEOMETRY);
    EXPECT_FALSE(DeviceIoControl(h, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &g, sizeof(g), &n, nullptr));
    dev->failing_queries = testsupport::fake_device::bit(DEVICE_QUERY_FILE_SIZE);
    DWORD high = 0;
    EXPECT_EQ(INVALID_FILE_SIZE, GetFileSize(h, &high));
    EXPECT_NE(ERROR_SUCCESS, GetLastError());

    // The descriptor: texts after the header, offsets into it, cut to the room given.
    dev->failing_queries = 0;
    STORAGE_PROPERTY_QUERY q = {};
    uint8_t reply[1024] = {};
    ASSERT_TRUE(DeviceIoControl(h, IOCTL_STORAGE_QUERY_PROPERTY, &q, sizeof(q), reply, sizeof(reply), &n, nullptr));
    STORAGE_DEVICE_DESCRIPTOR d;
    memcpy(&d, reply, sizeof(d));
    EXPECT_EQ(n, d.Size);
    EXPECT_STREQ("FAKE    ", reinterpret_cast<char *>(reply + d.VendorIdOffset));
    EXPECT_STREQ("  FK-0001  ", reinterpret_cast<char *>(reply + d.SerialNumberOffset));
    ASSERT_TRUE(DeviceIoControl(h, IOCTL_STORAGE_QUERY_PROPERTY, &q, sizeof(q), reply, 40, &n, nullptr));
    EXPECT_EQ(40u, n);
    q.PropertyId = 1; // adapter property: not served
    EXPECT_FALSE(DeviceIoControl(h, IOCTL_STORAGE_QUERY_PROPERTY, &q, sizeof(q), reply, sizeof(reply), &n, nullptr));

    // Strict alignment: a device read that is not whole sectors fails, as on Windows.
    dev->strict_alignment = true;
    char buf[512];
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    EXPECT_FALSE(ReadFile(h, buf, 100, &n, nullptr));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
    EXPECT_TRUE(ReadFile(h, buf, 512, &n, nullptr));
    EXPECT_EQ(512u, n);
    EXPECT_EQ(8192u, SetFilePointer(h, 0, nullptr, FILE_END));
    CloseHandle(h);
    EXPECT_EQ(INVALID_HANDLE_VALUE,
              CreateFileA("\\\\.\\Q:", GENERIC_WRITE, 3, nullptr, OPEN_EXISTING, 0, nullptr));
}

TEST(KernelFile, SysfsFactsOfDisksAndPartitions)
{
    fake_sysfs fs("kernel_file_sysfs");
    std::string sda = fs.disk("sda", "8:0", 2000);
    fake_sysfs::put(sda + "/device/vendor", "ATA     \n");
    fake_sysfs::put(sda + "/device/model", "Example SSD 512  \n");
    fake_sysfs::put(sda + "/device/rev", "1B2Q\n");
    fake_sysfs::put(sda + "/queue/logical_block_size", "4096\n");
    // The serial number of a SCSI disk: the unit serial number page (0x80).
    fake_sysfs::put(sda + "/device/vpd_pg80", std::string("\x00\x80\x00\x08", 4) + "S3Z9NB0K");
    std::string sda1 = fs.partition(sda, "sda1", "8:1", 1000);
    device_facts_t f = sysfs_device_facts(sda1);
    EXPECT_EQ(1000u * 512, f.size);
    EXPECT_EQ(4096u, f.sector_size);
    EXPECT_EQ("ATA     ", f.vendor);
    EXPECT_EQ("Example SSD 512  ", f.product);
    EXPECT_EQ("1B2Q", f.revision);
    EXPECT_EQ("S3Z9NB0K", f.serial);
    EXPECT_EQ(FixedMedia, f.media_type);

    std::string nvme = fs.disk("nvme0n1", "259:0", 100, "pci0000:00/nvme0");
    fake_sysfs::put(nvme + "/device/model", "NVMe Disk\n");
    fake_sysfs::put(nvme + "/device/firmware_rev", "2.0\n");
    fake_sysfs::put(nvme + "/device/serial", "NV123\n");
    fake_sysfs::put(nvme + "/removable", "1\n");
    f = sysfs_device_facts(nvme);
    EXPECT_EQ("", f.vendor);
    EXPECT_EQ("2.0", f.revision);
    EXPECT_EQ("NV123", f.serial);
    EXPECT_EQ(512u, f.sector_size);
    EXPECT_EQ(RemovableMedia, f.media_type);
}

// The first physical disk answers the storage query without its node being opened, so
// it works without the rights to read the disk.
TEST(KernelFile, PhysicalDriveQueryHandle)
{
    std::vector<std::string> disks = physical_disk_names();
    HANDLE h = CreateFileW(L"\\\\.\\PhysicalDrive0", 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (disks.empty()) {
        EXPECT_EQ(INVALID_HANDLE_VALUE, h);
        EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
        GTEST_SKIP() << "no physical disk on this machine";
    }
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    STORAGE_PROPERTY_QUERY q = {};
    std::vector<uint8_t> reply(10000);
    DWORD n = 0;
    ASSERT_TRUE(DeviceIoControl(h, IOCTL_STORAGE_QUERY_PROPERTY, &q, 12, reply.data(), 10000, &n, nullptr));
    STORAGE_DEVICE_DESCRIPTOR d;
    memcpy(&d, reply.data(), sizeof(d));
    EXPECT_EQ(n, d.Size);
    for (DWORD off : {d.VendorIdOffset, d.ProductIdOffset, d.ProductRevisionOffset, d.SerialNumberOffset})
        EXPECT_TRUE(off == 0 || off < n);
    char c;
    EXPECT_FALSE(ReadFile(h, &c, 1, &n, nullptr)); // opened without read access
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
    CloseHandle(h);
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA("\\\\.\\PhysicalDrive0", GENERIC_WRITE, 3, nullptr, OPEN_EXISTING, 0,
                                                nullptr));
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA("\\\\.\\PhysicalDrive99", 0, 3, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA("\\\\.\\PhysicalDriveX", 0, 3, nullptr, OPEN_EXISTING, 0, nullptr));
}

// A loop device of 4096-byte sectors over image (losetup's options in flags), detached
// at the end; dev is "" where none could be set up (no rights, no loop devices).
struct loop_4k {
    std::string dev;
    loop_4k(const std::string &image, const std::string &flags)
    {
        FILE *p = popen(("losetup -f --show " + flags + " -b 4096 '" + image + "' 2>/dev/null").c_str(), "r");
        char line[256] = {};
        const bool got_line = p != nullptr && fgets(line, sizeof(line), p) != nullptr;
        if (p != nullptr)
            pclose(p);
        if (got_line && line[0] == '/')
            dev.assign(line, strcspn(line, "\n"));
    }
    ~loop_4k()
    {
        if (!dev.empty())
            (void)!system(("losetup -d " + dev).c_str());
    }
};

// A real block device: a loop device over an image with 4096-byte sectors. Needs the
// rights to set one up; skipped where they are missing.
TEST(KernelFile, LoopDeviceAnswersFromTheKernel)
{
    std::string dir = testsupport::scratch_dir("kernel_file_loop");
    std::string image = dir + "/loop.img";
    std::vector<uint8_t> bytes = testsupport::patterned_bytes(4 << 20);
    testsupport::write_file(image, bytes.data(), bytes.size());
    loop_4k guard(image, "");
    if (guard.dev.empty())
        GTEST_SKIP() << "no loop device available";
    const std::string &loop = guard.dev;

    env_guard env("K=" + loop);
    HANDLE h = open_read("\\\\.\\K:");
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    DISK_GEOMETRY_EX gx = {};
    DWORD n = 0;
    ASSERT_TRUE(DeviceIoControl(h, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, &gx, sizeof(gx), &n, nullptr));
    EXPECT_EQ(4096u, gx.Geometry.BytesPerSector);
    EXPECT_EQ(static_cast<int64_t>(bytes.size()), gx.DiskSize.QuadPart);
    EXPECT_NE(0u, gx.Geometry.TracksPerCylinder);
    EXPECT_NE(0u, gx.Geometry.SectorsPerTrack);
    DWORD high = 0;
    EXPECT_EQ(bytes.size(), GetFileSize(h, &high));
    std::vector<uint8_t> got(8192);
    SetFilePointer(h, 8192, nullptr, FILE_BEGIN);
    ASSERT_TRUE(ReadFile(h, got.data(), 8192, &n, nullptr));
    EXPECT_EQ(0, memcmp(got.data(), bytes.data() + 8192, 8192));
    CloseHandle(h);
    // Any path to a block device is read-only here.
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA(loop.c_str(), GENERIC_WRITE, 3, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
}

// A loop device of 4096-byte blocks over an image whose size is no multiple of them
// holds its last block only partly, and the kernel reads that part by neither road. A
// read of it fails there alone and leaves the volume's road as it was: the page cache
// while the volume is healthy, never unbuffered reads turned off for good.
TEST(KernelFile, APartialLastBlockLeavesTheRoadAsItWas)
{
    std::string dir = testsupport::scratch_dir("kernel_file_partial");
    std::string image = dir + "/partial.img";
    std::vector<uint8_t> bytes = testsupport::patterned_bytes((1 << 20) + 512);
    testsupport::write_file(image, bytes.data(), bytes.size());
    loop_4k guard(image, "-r");
    if (guard.dev.empty())
        GTEST_SKIP() << "no loop device available";
    const std::string &loop = guard.dev;

    env_guard env("K=" + loop);
    HANDLE h = open_read("\\\\.\\K:");
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    std::vector<uint8_t> got(8192);
    DWORD n = 0;
    SetFilePointer(h, (1 << 20) - 4096, nullptr, FILE_BEGIN);
    ReadFile(h, got.data(), 4608, &n, nullptr);
    EXPECT_EQ(4096u, n) << "the whole blocks before it read";
    EXPECT_EQ(0, memcmp(got.data(), bytes.data() + (1 << 20) - 4096, 4096));
    const std::shared_ptr<handle_obj_t> obj = handle_lookup(h);
    ASSERT_NE(nullptr, obj);
    EXPECT_FALSE(obj->direct.unbuffered);
    EXPECT_FALSE(obj->direct.refused);
    SetFilePointer(h, 4096, nullptr, FILE_BEGIN);
    ASSERT_TRUE(ReadFile(h, got.data(), 8192, &n, nullptr));
    EXPECT_EQ(8192u, n);
    EXPECT_EQ(0, memcmp(got.data(), bytes.data() + 4096, 8192));
    // Once the volume reads unbuffered (after a failure), it reads so up to that block.
    obj->direct.unbuffered = true;
    SetFilePointer(h, (1 << 20) - 8192, nullptr, FILE_BEGIN);
    ReadFile(h, got.data(), 8192 + 512, &n, nullptr);
    EXPECT_EQ(8192u, n);
    EXPECT_EQ(0, memcmp(got.data(), bytes.data() + (1 << 20) - 8192, 8192));
    EXPECT_FALSE(obj->direct.refused);
    EXPECT_EQ(4096u, obj->direct.granularity);
    CloseHandle(h);
}

// Where a volume is read from the first read: an image on the machine's own file system
// through the page cache (unbuffered only once it fails a read), and so one on a FUSE
// file system that keeps its files in the page cache (exfat-fuse's, as a USB disk is
// read, and the tests' own); one on a FUSE file system that passes every read straight
// through (direct I/O) unbuffered, with nothing read ahead beneath it (what the read
// cache's lines stand in for). A first page that fails on a FUSE file system is the
// volume's first failure.
TEST(KernelFile, AnImageOnAFuseFileSystemIsReadUnbufferedOnlyWhereItsReadsPassStraightThrough)
{
    const std::string dir = testsupport::scratch_dir("kernel_file_fuse");
    const std::string image = dir + "/plain.img";
    const std::vector<uint8_t> bytes = testsupport::patterned_bytes(1 << 20);
    testsupport::write_file(image, bytes.data(), bytes.size());
    using mount_t = testsupport::failing_disk_mount;
    std::vector<std::unique_ptr<mount_t>> mounts;
    for (const auto &[name, bad, road] : {std::tuple{"cached", std::set<uint64_t>{}, mount_t::PAGE_CACHED_FILE},
                                          std::tuple{"direct", std::set<uint64_t>{}, mount_t::DIRECT_IO_FILE},
                                          std::tuple{"failing", std::set<uint64_t>{3}, mount_t::PAGE_CACHED_FILE}}) {
        std::filesystem::create_directories(dir + "/" + name);
        mounts.push_back(std::make_unique<mount_t>(dir + "/" + name, image, bad, road));
        if (!mounts.back()->skipped.empty())
            GTEST_SKIP() << mounts.back()->skipped;
    }
    std::filesystem::create_directories(dir + "/exfat");
    testsupport::mounted_volume exfat(dir + "/exfat", testsupport::mounted_volume::EXFAT_FUSE, 16 << 20);
    if (!exfat.skipped.empty())
        GTEST_SKIP() << exfat.skipped;
    testsupport::write_file(exfat.path + "/copy.img", bytes.data(), bytes.size());
    env_guard env("K=" + image + ";L=" + mounts[0]->volume + ";M=" + mounts[1]->volume + ";N=" + mounts[2]->volume +
                  ";O=" + exfat.path + "/copy.img");
    struct road_t {
        const char *letter;
        bool unbuffered, failing;
    };
    for (const road_t &r : {road_t{"\\\\.\\K:", false, false}, road_t{"\\\\.\\L:", false, false},
                            road_t{"\\\\.\\M:", true, false}, road_t{"\\\\.\\N:", true, true},
                            road_t{"\\\\.\\O:", false, false}}) {
        SCOPED_TRACE(r.letter);
        HANDLE h = open_read(r.letter);
        ASSERT_NE(INVALID_HANDLE_VALUE, h);
        const std::shared_ptr<handle_obj_t> obj = handle_lookup(h);
        ASSERT_NE(nullptr, obj);
        EXPECT_EQ(r.unbuffered, obj->direct.unbuffered);
        EXPECT_EQ(r.failing, obj->direct.failing);
        EXPECT_EQ(r.unbuffered, volume_read_unbuffered(h));
        std::vector<uint8_t> got(65536);
        DWORD n = 0;
        SetFilePointer(h, 4096, nullptr, FILE_BEGIN);
        ASSERT_TRUE(ReadFile(h, got.data(), 65536, &n, nullptr));
        EXPECT_EQ(65536u, n);
        EXPECT_EQ(0, memcmp(got.data(), bytes.data() + 4096, 65536));
        // Beside the failing sector, its page's good sectors read.
        SetFilePointer(h, 0, nullptr, FILE_BEGIN);
        ASSERT_TRUE(ReadFile(h, got.data(), 1536, &n, nullptr));
        EXPECT_EQ(1536u, n);
        EXPECT_EQ(0, memcmp(got.data(), bytes.data(), 1536));
        CloseHandle(h);
    }
    // The direct-I/O file's program got the page read at the open and the reads as made,
    // no page cache's pages: the 64 KiB read whole.
    bool whole = false;
    for (const mount_t::read_t &read : mounts[1]->reads())
        whole = whole || (read.offset == 4096 && read.count == 65536);
    EXPECT_TRUE(whole);
}

} // namespace
