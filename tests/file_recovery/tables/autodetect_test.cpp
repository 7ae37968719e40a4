/*
 * Tests `detect_partition_table`, which picks a table format for a disk, sets its display unit and
 * logs the choice. The disks come from fixture images, blank buffers, a disk whose reads fail, and
 * writable images patched with a broken GPT header, a wiped FAT boot sector, XBox marks or a Humax
 * entry. The `detect` helper captures only the detection's log lines. The log mask is held at
 * `LOG_MASK_INITIAL` across each case list so the text is fixed, and then restored. The last two
 * tests check `choose_display_unit` and the name and option name of each format record.
 */
#include "file_recovery/disk/log.h"
#include "file_recovery/tables/part_tables.h"
#include "support/fixtures.h"
#include "support/log_capture.h"
#include "support/mem_disk.h"
#include "support/test_disks.h"
#include "support/writable_disk.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// `arch` is the format the disk ends with and `detected` is the recognised one, null when none was
// found. `log` is the text captured during detection.
struct Detection {
    const part_table_t *arch;
    const part_table_t *detected;
    std::string log;
};

Detection detect(disk_dev_t *disk)
{
    // The capture lasts only as long as this call, so earlier and later log lines are not
    // compared.
    testsupport::LogCapture log;
    detect_partition_table(disk);
    return {disk->arch, disk->detected_arch, log.text()};
}

TEST(Autodetection, NoneWhenTheWholeDiskHoldsAVolumeElseTheDefault)
{
    struct {
        const char *what;
        disk_dev_t *disk;
        const part_table_t *detected;
        const char *log;
    } cases[] = {
        {"blank disk", testsupport::mem_disk_new(std::vector<uint8_t>(4 << 20)), nullptr,
         "Partition table type default to None\n"},
        {"unreadable disk", testsupport::failing_disk_new(1ull << 30), nullptr,
         "Partition table type default to None\n"},
        {"FAT volume", testsupport::file_disk_new(testsupport::fixture_image_file("fat16")), &arch_none, "Partition table type (auto): None\n"},
        // The recognisers' warnings (geometry mismatches) stay muted.
        {"NTFS boot sector first", testsupport::file_disk_new(testsupport::fixture_image_file("ntfs")), &arch_none,
         "Partition table type (auto): None\n"},
    };
    // `set_log_mask` returns the previous mask. The check after the loop shows detection left
    // `LOG_MASK_INITIAL` in place.
    const uint32_t mask = set_log_mask(LOG_MASK_INITIAL);
    for (auto &c : cases) {
        Detection d = detect(c.disk);
        // Every case ends with `arch_none`. A blank or unreadable disk gets it as the default with
        // `detected` null, and a disk holding one whole volume gets it as a detected format.
        EXPECT_EQ(&arch_none, d.arch) << c.what;
        EXPECT_EQ(c.detected, d.detected) << c.what;
        EXPECT_EQ(c.log, d.log) << c.what;
        // Every case here ends with unit 2, the unit `DisplayUnit` shows for None at 255 x 63.
        EXPECT_EQ(2u, c.disk->unit) << c.what;
        c.disk->clean(c.disk);
    }
    EXPECT_EQ(LOG_MASK_INITIAL, set_log_mask(mask)); // the mask comes back
}

// Disks holding a partition table and no volume of their own: the first format in the
// order whose reader finds its table (at either sector size); the GPT one also through
// its backup header. A FAT volume whose boot sector lost its parameters, with boot
// message text where a table's entries would be, is no Intel table: its entries would
// start outside the disk.
TEST(Autodetection, PartitionedDisksByTheirTable)
{
    // Loads a fixture into a writable disk at the given sector size, so the 4096-byte images are
    // read in 4096-byte sectors.
    auto image = [](const std::string &name, uint32_t sector_size) {
        return testsupport::writable_disk_from_bytes(testsupport::read_file(testsupport::fixture_image_file(name)), 0,
                                                     sector_size);
    };
    disk_dev_t *broken_primary = image("part-gpt", 512);
    std::vector<uint8_t> crc = testsupport::writable_disk_bytes(broken_primary, 512 + 16, 1);
    crc[0] ^= 0xFF;
    // Flips byte 16 of the header in sector 1, where GPT keeps the header's CRC. The primary
    // header then fails its check and detection has to fall back on the backup.
    testsupport::writable_disk_put(broken_primary, 512 + 16, crc.data(), 1);
    disk_dev_t *boot_text = image("fat16", 512);
    // Zeroes the boot sector's parameters from byte 11 on.
    testsupport::writable_disk_put(boot_text, 11, std::vector<uint8_t>(51).data(), 51);
    const char message[] = "Non-system disk or disk error\r\nReplace and strike any key when ready\r\n";
    // Only 64 bytes of the message are written, which exactly covers the four 16-byte Intel
    // entries from 446 to 509.
    testsupport::writable_disk_put(boot_text, 446, message, 64);
    // XBox: the mark and a FATX superblock at the first fixed start.
    disk_dev_t *xbox = testsupport::writable_disk_new(1ull << 30);
    testsupport::writable_disk_put(xbox, 1536, "BRFR", 4);
    testsupport::writable_disk_put(xbox, 0x80000, "FATX", 4);
    // Humax: one entry (start 2048, 8192 sectors), which the reversed words put
    // big-endian at 450 and 458, and the signature AA 55 at 508 as stored.
    disk_dev_t *humax = testsupport::writable_disk_new(8 << 20);
    const uint8_t humax_sector0[512 - 448] = {0, 0, 0, 0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0x08, 0, 0, 0};
    testsupport::writable_disk_put(humax, 448, humax_sector0, sizeof(humax_sector0));
    testsupport::writable_disk_put(humax, 508, "\xAA\x55", 2);
    struct {
        const char *what;
        disk_dev_t *disk;
        const part_table_t *detected;
        uint32_t unit;
    } cases[] = {
        {"MBR and NTFS at 1 MiB", image("mbr-ntfs", 512), &arch_i386, 2},
        {"sfdisk MBR with logicals", image("part-mbr", 512), &arch_i386, 2},
        {"sgdisk GPT", image("part-gpt", 512), &arch_gpt, 1},
        {"sfdisk MBR, 4096-byte sectors", image("part-mbr-4k", 4096), &arch_i386, 2},
        {"sgdisk GPT, 4096-byte sectors", image("part-gpt-4k", 4096), &arch_gpt, 1},
        {"GPT with a broken primary header", broken_primary, &arch_gpt, 1},
        {"parted Mac map", testsupport::file_disk_new(testsupport::fixture_image_file("table-mac")), &arch_mac, 1},
        {"sfdisk Sun label", testsupport::file_disk_new(testsupport::fixture_image_file("table-sun")), &arch_sun, 2},
        {"XBox mark", xbox, &arch_xbox, 2},
        {"Humax table", humax, &arch_humax, 1},
        {"FAT16 without parameters, text over the entries", boot_text, nullptr, 2},
    };
    const uint32_t mask = set_log_mask(LOG_MASK_INITIAL);
    for (auto &c : cases) {
        Detection d = detect(c.disk);
        EXPECT_EQ(c.detected, d.detected) << c.what;
        // When nothing is detected the disk still gets `arch_none`.
        EXPECT_EQ(c.detected != nullptr ? c.detected : &arch_none, d.arch) << c.what;
        EXPECT_EQ(c.detected != nullptr ? std::string("Partition table type (auto): ") + c.detected->name + "\n"
                                        : std::string("Partition table type default to None\n"),
                  d.log)
            << c.what;
        // GPT, Mac and Humax end with unit 1. Intel, Sun, XBox and the unmatched disk end with 2.
        EXPECT_EQ(c.unit, c.disk->unit) << c.what;
        c.disk->clean(c.disk);
    }
    set_log_mask(mask);
}

TEST(Autodetection, DisplayUnit)
{
    // Has no bytes, because `choose_display_unit` is given only the format and geometry set in
    // each case.
    disk_dev_t *disk = testsupport::mem_disk_new({});
    struct {
        const part_table_t *arch;
        uint32_t heads;
        uint32_t sectors;
        uint32_t unit;
    } cases[] = {
        {&arch_mac, 255, 63, 1}, {&arch_gpt, 255, 63, 1}, {&arch_humax, 255, 63, 1}, {&arch_none, 1, 1, 1},
        {&arch_none, 255, 63, 2}, {&arch_i386, 255, 63, 2}, {&arch_i386, 1, 63, 2},  {&arch_sun, 16, 1, 2},
    };
    for (auto &c : cases) {
        disk->arch = c.arch;
        disk->heads_per_cylinder = c.heads;
        disk->sectors_per_head = c.sectors;
        choose_display_unit(disk);
        EXPECT_EQ(c.unit, disk->unit) << c.arch->name << " " << c.heads << "/" << c.sectors;
    }
    disk->clean(disk);
}

TEST(Autodetection, FormatRecordsNamesAndOptionNames)
{
    struct {
        const part_table_t *arch;
        const char *name;
        const char *option;
    } cases[] = {
        {&arch_none, "None", "partition_none"},   {&arch_i386, "Intel", "partition_i386"},
        {&arch_gpt, "EFI GPT", "partition_gpt"},  {&arch_mac, "Mac", "partition_mac"},
        {&arch_sun, "Sun", "partition_sun"},      {&arch_humax, "Humax", "partition_humax"},
        {&arch_xbox, "XBox", "partition_xbox"},
    };
    for (auto &c : cases) {
        EXPECT_STREQ(c.name, c.arch->name);
        EXPECT_STREQ(c.option, c.arch->option_name); // written into session files
        // Every listed format has a table reader.
        EXPECT_NE(nullptr, c.arch->read_part) << c.name;
    }
}

} // namespace
