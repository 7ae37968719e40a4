// The Windows device back end over a fake device and over image files: opening, the
// query fallbacks, descriptions, the aligned transfers and enumeration.
#include "file_recovery/disk/disk.h"
#include "file_recovery/disk/log.h"
#include "platform/win32.h"

#include "support/fake_device.h"
#include "support/fixtures.h"
#include "support/mem_disk.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using testsupport::fake_device;
using testsupport::fake_device_guard;
using testsupport::patterned_bytes;

namespace {

// Opens the Windows device back end through file_test_availability_win32, both on a fake device
// named by the volume path Q and on scratch image files, then checks the disk record it returns.
// Each test builds a fake_device_guard and sets its facts, failing query bits, alignment
// strictness or bad sectors before the open, so the open sees them. It then checks sizes,
// geometry, texts and the record's pread, pwrite and sync callbacks, and frees the record through
// its own clean callback. Enumeration is steered by the RECOVERY_VOLUMES variable, and log lines
// are checked through LogCapture.
const char *Q = "\\\\.\\Q:";

using testsupport::LogCapture;

// Sets RECOVERY_VOLUMES for the guard's lifetime, overwriting any value, and unsets it in the
// destructor. A failed assertion inside the test therefore still leaves the variable gone for
// later tests.
struct env_guard {
    explicit env_guard(const std::string &value) { setenv("RECOVERY_VOLUMES", value.c_str(), 1); }
    ~env_guard() { unsetenv("RECOVERY_VOLUMES"); }
};

TEST(DiskWin32, OpensAFakeVolume)
{
    fake_device_guard dev(Q, patterned_bytes(1 << 20), 512);
    disk_dev_t *disk = file_test_availability_win32(0, Q, 0);
    ASSERT_NE(nullptr, disk);
    EXPECT_STREQ(Q, disk->device);
    EXPECT_EQ(512u, disk->sector_size);
    // 1 MiB is 1048576 bytes. Size text truncates in both bases, giving 1048 KB and exactly 1024
    // KiB in the descriptions below.
    EXPECT_EQ(1u << 20, disk->real_size);
    EXPECT_EQ(1u << 20, disk->disk_size);
    EXPECT_EQ(255u, disk->heads_per_cylinder);
    EXPECT_EQ(63u, disk->sectors_per_head);
    // 1048576 / (255 * 63 * 512 = 8225280) is 0 whole cylinders, so the description shows CHS 1
    // 255 63.
    EXPECT_EQ(1u, disk->cylinders); // 0 from the query, at least 1 after the fix
    EXPECT_EQ(2u, disk->unit);
    EXPECT_EQ(nullptr, disk->arch); // the volume list's builder sets the default table
    // Vendor and product with their padding removed; serial and firmware trimmed.
    EXPECT_STREQ("FAKE Test Disk", disk->model);
    EXPECT_STREQ("FK-0001", disk->serial_no);
    EXPECT_STREQ("1.0", disk->firmware_text);
    // A \\.\X: path is described as "Drive X:". Mode 0 is read-only, hence "(RO)", and the short
    // form appends the model instead of the CHS.
    EXPECT_STREQ("Drive Q: - 1048 KB / 1024 KiB - CHS 1 255 63 (RO)", disk->description(disk));
    EXPECT_STREQ("Drive Q: - 1048 KB / 1024 KiB (RO) - FAKE Test Disk", disk->description_short(disk));
    disk->clean(disk);
}

TEST(DiskWin32, DescriptionsOfOtherPaths)
{
    // 20000 bytes gives 20000 / 1000 = 20 KB and 20000 / 1024 = 19.5, truncated to 19 KiB. Opened
    // with DISK_MODE_RW, so neither description carries "(RO)".
    std::string image = testsupport::scratch_dir("disk_win32_desc") + "/d.img";
    std::vector<uint8_t> bytes(20000);
    testsupport::write_file(image, bytes.data(), bytes.size());
    disk_dev_t *disk = file_test_availability_win32(DISK_MODE_RW, image.c_str(), 0);
    ASSERT_NE(nullptr, disk);
    EXPECT_EQ(nullptr, disk->model); // a file has no storage descriptor
    EXPECT_EQ(nullptr, disk->serial_no);
    EXPECT_EQ("Disk " + image + " - 20 KB / 19 KiB - CHS 1 255 63", std::string(disk->description(disk)));
    EXPECT_EQ("Disk " + image + " - 20 KB / 19 KiB", std::string(disk->description_short(disk)));
    disk->clean(disk);
}

TEST(DiskWin32, SectorSizeFallbacks)
{
    // The strict alignment set below makes the fake refuse partial-sector transfers, so trial
    // reads succeed only at multiples of the true sector. A reported size of 0x2000000 (above 16
    // MiB) is not taken, while exactly 0x1000000 is. With both geometry queries failing, the first
    // whole trial read decides. A bad sector 0 fails every trial and leaves 512.
    auto bit = fake_device::bit;
    uint32_t both_geometries = bit(DEVICE_QUERY_GEOMETRY_EX) | bit(DEVICE_QUERY_GEOMETRY);
    struct {
        const char *what;
        uint32_t device_sector;
        uint32_t reported;
        uint32_t failing;
        bool bad_first_sector;
        uint32_t expected;
    } cases[] = {
        {"reported by the geometry queries", 4096, 4096, 0, false, 4096},
        {"extended query fails, the plain one answers", 2048, 2048, bit(DEVICE_QUERY_GEOMETRY_EX), false, 2048},
        {"above 16 MiB: trial reads find 4096", 4096, 0x2000000, 0, false, 4096},
        {"queries fail: the first whole trial read", 1024, 0, both_geometries, false, 1024},
        {"exactly 16 MiB is taken", 512, 0x1000000, 0, false, 0x1000000},
        {"nothing reads: 512", 4096, 0, both_geometries, true, 512},
    };
    for (const auto &c : cases) {
        fake_device_guard dev(Q, patterned_bytes(1 << 20), c.device_sector);
        dev->strict_alignment = true;
        dev->facts.sector_size = c.reported;
        dev->failing_queries = c.failing;
        if (c.bad_first_sector)
            dev->bad_sectors.insert(0);
        disk_dev_t *disk = file_test_availability_win32(0, Q, 0);
        ASSERT_NE(nullptr, disk) << c.what;
        EXPECT_EQ(c.expected, disk->sector_size) << c.what;
        disk->clean(disk);
    }
}

// Heads and sectors are taken only when both are non-zero; otherwise the record keeps 1 and 1.
// Cylinders then come from the size: 1048576 / 512 = 2048, or 1048576 / (16 * 32 * 512) = 4 as
// reported.
TEST(DiskWin32, GeometryNeedsBothCounts)
{
    auto bit = fake_device::bit;
    struct {
        const char *what;
        uint32_t heads;
        uint32_t sectors;
        uint32_t failing;
        uint32_t want_heads, want_sectors, want_cylinders;
    } cases[] = {
        {"as reported", 16, 32, 0, 16, 32, 4},
        {"no heads: not taken", 0, 63, 0, 1, 1, 2048},
        {"no sectors: not taken", 255, 0, 0, 1, 1, 2048},
        {"queries fail: one head, one sector", 255, 63, bit(DEVICE_QUERY_GEOMETRY_EX) | bit(DEVICE_QUERY_GEOMETRY), 1,
         1, 2048},
    };
    for (const auto &c : cases) {
        fake_device_guard dev(Q, patterned_bytes(1 << 20), 512);
        dev->facts.heads = c.heads;
        dev->facts.sectors_per_track = c.sectors;
        dev->failing_queries = c.failing;
        disk_dev_t *disk = file_test_availability_win32(0, Q, 0);
        ASSERT_NE(nullptr, disk);
        EXPECT_EQ(c.want_heads, disk->heads_per_cylinder) << c.what;
        EXPECT_EQ(c.want_sectors, disk->sectors_per_head) << c.what;
        EXPECT_EQ(c.want_cylinders, disk->cylinders) << c.what; // the size decides after the fix
        disk->clean(disk);
    }
}

TEST(DiskWin32, SizeFallbacks)
{
    auto bit = fake_device::bit;
    // Each mask adds one failing query to the previous one, so each row in turn pushes the size
    // down to the next source. The log line names that source.
    uint32_t length = bit(DEVICE_QUERY_LENGTH);
    uint32_t file_size = length | bit(DEVICE_QUERY_FILE_SIZE);
    uint32_t free_space = file_size | bit(DEVICE_QUERY_FREE_SPACE);
    uint32_t geometry = free_space | bit(DEVICE_QUERY_GEOMETRY_EX);
    struct {
        uint32_t failing;
        uint64_t reported; // what the queries say; the device's end is 65536
        const char *log;
        uint64_t size;
    } cases[] = {
        {0, 65536, "disk_get_size_win32 IOCTL_DISK_GET_LENGTH_INFO(\\\\.\\Q:)=65536\n", 65536},
        {length, 65536, "filewin32_getfilesize(\\\\.\\Q:)=65536\n", 65536},
        {file_size, 65536, "disk_get_size_win32 GetDiskFreeSpaceEx \\\\.\\Q:: 65536\n", 65536},
        {free_space, 65536, "disk_get_size_win32 IOCTL_DISK_GET_DRIVE_GEOMETRY_EX \\\\.\\Q:: 65536\n", 65536},
        {geometry, 65536, "filewin32_setfilepointer(\\\\.\\Q:)=65536\n", 65536},
        {0, 0, "filewin32_setfilepointer(\\\\.\\Q:)=65536\n", 65536}, // zero answers count as none
    };
    for (const auto &c : cases) {
        fake_device_guard dev(Q, patterned_bytes(65536), 512);
        dev->failing_queries = c.failing;
        dev->facts.size = c.reported;
        LogCapture cap;
        disk_dev_t *disk = file_test_availability_win32(0, Q, 2);
        ASSERT_NE(nullptr, disk);
        EXPECT_EQ(c.size, disk->real_size);
        EXPECT_NE(std::string::npos, cap.text().find(c.log)) << c.log << "\nlog:\n" << cap.text();
        disk->clean(disk);
    }
    // No size anywhere: refused with the warning.
    fake_device_guard empty(Q, {}, 512);
    empty->failing_queries = geometry;
    LogCapture cap;
    EXPECT_EQ(nullptr, file_test_availability_win32(0, Q, 0));
    EXPECT_NE(std::string::npos, cap.text().find("Warning: can't get size for \\\\.\\Q:\n"));
}

TEST(DiskWin32, ModelSerialAndFirmwareTexts)
{
    // Vendor and product are trimmed and joined with one blank, and a blank vendor leaves the
    // product alone. Both blank gives null. A vendor with an empty product keeps the joining
    // blank, as in "Vendor ". An empty or all-blank serial or revision gives null.
    struct {
        const char *vendor, *product, *revision, *serial;
        const char *model, *serial_no, *firmware;
    } cases[] = {
        {"ATA     ", "Example SSD ", "1B2Q", " S3Z9 ", "ATA Example SSD", "S3Z9", "1B2Q"},
        {"        ", "Disk", "", "", "Disk", nullptr, nullptr}, // blank vendor: product only
        {"", "", "  ", "   ", nullptr, nullptr, nullptr},
        {"Vendor", "", "", "X", "Vendor ", "X", nullptr}, // a vendor alone keeps its blank
    };
    for (const auto &c : cases) {
        fake_device_guard dev(Q, patterned_bytes(8192), 512);
        dev->facts.vendor = c.vendor;
        dev->facts.product = c.product;
        dev->facts.revision = c.revision;
        dev->facts.serial = c.serial;
        disk_dev_t *disk = file_test_availability_win32(0, Q, 0);
        ASSERT_NE(nullptr, disk);
        // Null counts as a value: two nulls match, one null fails, and otherwise the texts are
        // compared with strcmp.
        auto same = [](const char *want, const char *got) {
            return want == nullptr ? got == nullptr : got != nullptr && strcmp(want, got) == 0;
        };
        EXPECT_TRUE(same(c.model, disk->model)) << (disk->model ? disk->model : "(null)");
        EXPECT_TRUE(same(c.serial_no, disk->serial_no)) << (disk->serial_no ? disk->serial_no : "(null)");
        EXPECT_TRUE(same(c.firmware, disk->firmware_text));
        disk->clean(disk);
    }
    fake_device_guard dev(Q, patterned_bytes(8192), 512);
    // A failed storage property query leaves model and serial null, but the open still succeeds.
    dev->failing_queries = fake_device::bit(DEVICE_QUERY_STORAGE_PROPERTY);
    disk_dev_t *disk = file_test_availability_win32(0, Q, 0);
    ASSERT_NE(nullptr, disk);
    EXPECT_EQ(nullptr, disk->model);
    EXPECT_EQ(nullptr, disk->serial_no);
    disk->clean(disk);
}

// Reads through the aligned pread on a device that refuses anything but whole
// sectors, with one bad sector (100). Each row runs into an aligned buffer and into an
// unaligned one with the aligned-memory mode, so it goes direct where it can and
// through the bounce buffer where it must; both must give the same bytes and counts.
TEST(DiskWin32, AlignedReadTable)
{
    // 64 KiB is 128 sectors of 512, and sector 100 is bad. A read crossing the end returns only
    // the bytes before it, for example 300 bytes at size - 100 gives 100. Any row touching the bad
    // sector expects 0, even when sector 99 before it reads.
    const uint32_t size = 64 * 1024;
    std::vector<uint8_t> bytes = patterned_bytes(size);
    struct {
        const char *what;
        uint64_t offset;
        uint32_t count;
        int32_t result;
    } cases[] = {
        {"inside one sector", 100, 50, 50},
        {"unaligned start and length", 1000, 3000, 3000},
        {"crossing a sector", 510, 4, 4},
        {"whole sectors", 1024, 2048, 2048},
        {"crossing the end", size - 100, 300, 100},
        {"whole sectors crossing the end", size - 512, 1024, 512},
        {"wholly past the end", size + 4096, 512, 0},
        {"the bad sector", 100 * 512, 512, 0},
        {"sectors around the bad one", 99 * 512, 1536, 0},
        {"a few bytes of the bad sector", 100 * 512 + 10, 10, 0},
    };
    // The area is static and 4096-aligned, 20480 bytes long, so a one-byte misalignment still
    // leaves room for the largest read (3000 bytes).
    alignas(4096) static uint8_t area[3 * 4096 + 8192];
    for (uint32_t mode : {0u, static_cast<uint32_t>(DISK_MODE_ALIGNED_MEMORY)}) {
        fake_device_guard dev(Q, bytes, 512);
        dev->strict_alignment = true;
        dev->strict_memory = (mode & DISK_MODE_ALIGNED_MEMORY) != 0;
        dev->bad_sectors.insert(100);
        disk_dev_t *disk = file_test_availability_win32(mode, Q, 0);
        ASSERT_NE(nullptr, disk);
        for (const auto &c : cases) {
            for (uint32_t misalign : {0u, 1u}) {
                if (mode == 0 && misalign != 0)
                    continue; // without the mode an unaligned buffer goes straight to the device
                uint8_t *buf = area + misalign;
                // The area is refilled with 0xEE for each read, so leftover bytes from an earlier
                // row cannot pass as the zeros expected past the count.
                memset(area, 0xEE, sizeof(area));
                int32_t r = disk->pread(disk, buf, c.count, c.offset);
                std::string what = std::string(c.what) + (misalign ? " (unaligned buffer)" : "") +
                                   (mode ? " (aligned-memory mode)" : "");
                EXPECT_EQ(c.result, r) << what;
                for (uint32_t i = 0; i < c.count; i++) {
                    // A negative result counts as 0. Each byte below r must match the device, and
                    // every byte from r up to count must be zero.
                    uint8_t want = i < static_cast<uint32_t>(r > 0 ? r : 0) ? bytes[c.offset + i] : 0;
                    if (buf[i] != want) {
                        ADD_FAILURE() << what << ": byte " << i;
                        break;
                    }
                }
            }
        }
        disk->clean(disk);
    }
}

// A device whose size is not a whole number of sectors: a short raw read counts only
// the caller's bytes that were read, and bytes the device did not give are zeros, not
// what an earlier read left in the bounce buffer.
TEST(DiskWin32, ShortReadCountsOnlyValidBytes)
{
    // The device is 1000 bytes, not a whole number of 512-byte sectors. Sector 1 covers 512..1023
    // but holds only 488 bytes, so a read of 200 bytes at 900 yields 900..999, which is 100 bytes,
    // and zeros after them.
    std::vector<uint8_t> bytes = patterned_bytes(1000);
    fake_device_guard dev(Q, bytes, 512);
    disk_dev_t *disk = file_test_availability_win32(0, Q, 0);
    ASSERT_NE(nullptr, disk);
    uint8_t buf[600];
    memset(buf, 0xEE, sizeof(buf));
    EXPECT_EQ(100, disk->pread(disk, buf, 200, 900)); // the span reads 488 bytes from 512
    EXPECT_EQ(0, memcmp(buf, bytes.data() + 900, 100));
    for (int i = 100; i < 200; i++)
        ASSERT_EQ(0, buf[i]) << i;
    // Fill the bounce buffer, then read where the device has nothing.
    EXPECT_EQ(300, disk->pread(disk, buf, 300, 100));
    // The read of 300 bytes at 100 just before this leaves sector 0's data in the bounce buffer.
    // Reading at 1100, past the end, must return 0 with zeros rather than those stale bytes.
    memset(buf, 0xEE, sizeof(buf));
    EXPECT_EQ(0, disk->pread(disk, buf, 100, 1100));
    for (int i = 0; i < 100; i++)
        ASSERT_EQ(0, buf[i]) << i;
    disk->clean(disk);
}

TEST(DiskWin32, WritesRefusedOnVolumes)
{
    fake_device_guard dev(Q, patterned_bytes(8192), 512);
    {
        LogCapture cap;
        // A read-write open of a volume path is refused and logs the system's access-denied text.
        EXPECT_EQ(nullptr, file_test_availability_win32(DISK_MODE_RW, Q, 2));
        EXPECT_NE(std::string::npos, cap.text().find("file_test_availability_win32 RW failed: \\\\.\\Q:: Access is denied.\n"));
    }
    disk_dev_t *disk = file_test_availability_win32(0, Q, 0);
    ASSERT_NE(nullptr, disk);
    LogCapture cap;
    // On the read-only record a write returns -1, logs the refusal and leaves written_flag at 0.
    EXPECT_EQ(-1, disk->pwrite(disk, "abc", 3, 1024));
    EXPECT_NE(std::string::npos, cap.text().find(") write refused\n"));
    EXPECT_EQ(0u, disk->written_flag);
    // errno is cleared first so the EINVAL check shows that sync itself set it.
    errno = 0;
    EXPECT_EQ(-1, disk->sync(disk));
    EXPECT_EQ(EINVAL, errno);
    disk->clean(disk);
}

// The write path of a read-write disk, on a scratch file (never on a volume): unaligned
// writes keep the bytes around them.
TEST(DiskWin32, ReadWriteDiskOnAScratchFile)
{
    std::string path = testsupport::scratch_dir("disk_win32_rw") + "/rw.img";
    std::vector<uint8_t> bytes = patterned_bytes(8192);
    testsupport::write_file(path, bytes.data(), bytes.size());
    disk_dev_t *disk = file_test_availability_win32(DISK_MODE_RW | DISK_MODE_ALIGNED_MEMORY, path.c_str(), 0);
    ASSERT_NE(nullptr, disk);
    // 8192 is below 10240, so the size prints in bytes alone. The file opens read-write, so there
    // is no "(RO)".
    EXPECT_STREQ(("Disk " + path + " - 8192 B - CHS 1 255 63").c_str(), disk->description(disk));
    // The std::string temporary gives an unaligned 50-byte write inside one sector. The
    // surrounding bytes of that sector must survive, as checked against want below.
    EXPECT_EQ(50, disk->pwrite(disk, std::string(50, 'W').data(), 50, 100));
    alignas(512) static uint8_t block[1024];
    memset(block, 'A', sizeof(block));
    // The block is 512-aligned in memory and covers sectors 4 and 5 exactly, at offset 2048 for
    // 1024 bytes.
    EXPECT_EQ(1024, disk->pwrite(disk, block, 1024, 2048)); // aligned: straight through
    EXPECT_EQ(1u, disk->written_flag);
    EXPECT_EQ(0, disk->sync(disk));
    // The file is read back only after clean, so the comparison sees it as the record left it when
    // closed.
    disk->clean(disk);
    std::vector<uint8_t> want = bytes;
    memset(want.data() + 100, 'W', 50);
    memset(want.data() + 2048, 'A', 1024);
    EXPECT_EQ(want, testsupport::read_file(path));
}

TEST(DiskWin32, EnumerateMappedVolumes)
{
    std::string fat = testsupport::fixture_image_file("fat16");
    std::string missing = testsupport::scratch_dir("disk_win32_enum") + "/missing.img";
    // RECOVERY_VOLUMES maps letters to files as "letter=path;letter=path". D names a file that
    // does not exist, and the single node expected means only C is listed.
    env_guard env("C=" + fat + ";D=" + missing);
    disk_node_t *list = enumerate_disks(0, DISK_ENUM_VOLUMES);
    ASSERT_NE(nullptr, list);
    ASSERT_EQ(nullptr, list->next);
    disk_dev_t *disk = list->disk;
    EXPECT_STREQ("\\\\.\\C:", disk->device);
    EXPECT_EQ(512u, disk->sector_size);
    // 32 MiB is 33554432 bytes, which prints as 33 MB / 32 MiB. 33554432 / 8225280 = 4.08, giving
    // 4 cylinders.
    EXPECT_EQ(32u << 20, disk->disk_size);
    EXPECT_STREQ("Drive C: - 33 MB / 32 MiB - CHS 4 255 63 (RO)", disk->description(disk));
    EXPECT_STREQ("Drive C: - 33 MB / 32 MiB (RO)", disk->description_short(disk));
    EXPECT_EQ(4u, disk->cylinders);
    EXPECT_EQ(0u, free_disk_list());

    // With no enumeration flags the list is null.
    EXPECT_EQ(nullptr, enumerate_disks(0, 0));
    // Physical drives replace the volumes.
    disk_node_t *physical = enumerate_disks(0, DISK_ENUM_VOLUMES | DISK_ENUM_PHYSICAL);
    for (disk_node_t *n = physical; n != nullptr; n = n->next)
        EXPECT_EQ(0, strncmp(n->disk->device, "\\\\.\\PhysicalDrive", 17)) << n->disk->device;
    free_disk_list();
}

} // namespace
