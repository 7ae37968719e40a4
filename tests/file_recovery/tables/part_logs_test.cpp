// The partition logs written to the working directory: "header.log" (a partition's
// first 128 KiB behind a text head) and "backup.log" (partition lists as text, read
// back in the disk's format).
#include "file_recovery/partition/part_list.h"
#include "file_recovery/partition/part_logs.h"
#include "file_recovery/tables/part_tables.h"
#include "support/fixtures.h"
#include "support/log_capture.h"
#include "support/writable_disk.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The test runs in a fresh scratch folder, as the logs go to the working directory.
struct InScratch {
    // The directory the test started in, returned to by the destructor.
    char old[PATH_MAX];
    explicit InScratch(const std::string &name)
    {
        EXPECT_NE(nullptr, getcwd(old, sizeof(old)));
        EXPECT_EQ(0, chdir(testsupport::scratch_dir(name).c_str()));
    }
    ~InScratch() { EXPECT_EQ(0, chdir(old)); }
};

// Sets 255 heads and 63 sectors so that the header text can show cylinder/head/sector values.
disk_dev_t *intel_disk(uint64_t size)
{
    disk_dev_t *disk = testsupport::writable_disk_new(size);
    disk->arch = &arch_i386;
    disk->heads_per_cylinder = 255;
    disk->sectors_per_head = 63;
    return disk;
}

// Offsets are given in 512-byte sectors and stored in bytes.
part_rec_t *partition(const part_table_t *arch, uint64_t first, uint64_t sectors, uint32_t status, uint32_t type,
                      uint32_t order)
{
    part_rec_t *p = new_partition(arch);
    p->part_offset = first * 512;
    p->part_size = sectors * 512;
    p->status = status;
    p->order = order;
    if (arch->set_type_code != nullptr)
        arch->set_type_code(p, type);
    p->part_type_i386 = type; // extended types too, which set_type_code refuses
    return p;
}

TEST(HeaderLog, HeadTextThenThePartitionsFirst128KiB)
{
    InScratch here("header-log");
    disk_dev_t *disk = intel_disk(8 << 20);
    std::vector<uint8_t> pattern(128 << 10);
    for (size_t i = 0; i < pattern.size(); i++)
        pattern[i] = static_cast<uint8_t>(i * 7 + i / 512);
    testsupport::writable_disk_put(disk, 2048 * 512, pattern.data(), pattern.size());
    part_rec_t *p = partition(&arch_i386, 2048, 4096, STATUS_PRIM, 0x83, 1);
    ASSERT_EQ(0, save_header(disk, p, 0));
    // A partition at the disk's end: what it lacks is zeros, and the save says so.
    part_rec_t *tail = partition(&arch_i386, (8 << 20) / 512 - 8, 8, STATUS_LOG, 0x07, 5);
    // Only 8 of the 256 sectors in 128 KiB exist, so the save returns -1 while still writing a
    // full, zero-padded entry.
    EXPECT_EQ(-1, save_header(disk, tail, 0));

    const std::vector<uint8_t> log = testsupport::read_file("header.log");
    // Each save adds a 512-byte text head and 128 KiB of data, and both saves are present.
    ASSERT_EQ(2u * (512 + (128 << 10)), log.size());
    const std::string head(reinterpret_cast<const char *>(log.data()));
    // Worked CHS numbers: sector 2048 is cylinder 0, 2048/63 = 32 remainder 32, so head 32 and
    // sector 33. The end, 6143, gives 6143/63 = 97 remainder 32, so head 97 and sector 33.
    EXPECT_EQ(std::string(disk->description(disk)) + "\n 1 P Sys=83     0  32 33     0  97 33       4096\n", head);
    // The text is zero-terminated, and the rest of its 512-byte block is zeros.
    EXPECT_TRUE(std::all_of(log.begin() + static_cast<long>(head.size()), log.begin() + 512, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(0, memcmp(pattern.data(), log.data() + 512, pattern.size()));
    const uint8_t *second = log.data() + 512 + (128 << 10) + 512;
    // In the second entry, the 8 sectors the disk has come first and the rest of the 128 KiB is
    // zeros.
    EXPECT_TRUE(std::all_of(second + 8 * 512, second + (128 << 10), [](uint8_t b) { return b == 0; }));
    free(p);
    free(tail);
    disk->clean(disk);
}

// A reader asked to save headers does so for each partition whose check failed: the
// two XBox partitions without a FATX superblock.
TEST(HeaderLog, ReadersSaveTheHeadersOfFailedChecks)
{
    InScratch here("header-log-reader");
    disk_dev_t *disk = testsupport::writable_disk_new(1ull << 30);
    testsupport::writable_disk_put(disk, 1536, "BRFR", 4);
    disk->arch = &arch_xbox;
    // The last argument 1 asks the reader to save headers. Two entries in "header.log" means two
    // partitions failed their check.
    part_node_t *list = arch_xbox.read_part(disk, 0, 1);
    EXPECT_EQ(2u * (512 + (128 << 10)), std::filesystem::file_size("header.log"));
    free_partition_list(list);
    disk->clean(disk);
}

struct Saved {
    uint64_t first;
    uint64_t sectors;
    uint32_t status;
    uint32_t type;
    // The status and type expected once the backup is loaded, which can differ from what was
    // saved.
    uint32_t status_back; // after loading
    uint32_t type_back;
};

// Every status letter, a partition past 2^32 sectors; extended ones come back Deleted
// (and Intel takes no extended type from a backup).
TEST(BackupLog, RoundTripByStatus)
{
    InScratch here("backup-round-trip");
    // The row at 5000000000 sectors lies past 2^32 sectors, so a start or size held in 32 bits
    // would not survive the trip.
    disk_dev_t *disk = intel_disk(1ull << 40);
    const Saved rows[] = {
        {2048, 4096, STATUS_PRIM_BOOT, 0x0C, STATUS_PRIM_BOOT, 0x0C},
        {8192, 4096, STATUS_PRIM, 0x83, STATUS_PRIM, 0x83},
        {16384, 100000, STATUS_EXT, 0x05, STATUS_DELETED, 0},
        {16448, 4096, STATUS_LOG, 0x07, STATUS_LOG, 0x07},
        {20544, 4096, STATUS_EXT_IN_EXT, 0x05, STATUS_DELETED, 0},
        {30000, 500, STATUS_DELETED, 0x82, STATUS_DELETED, 0x82},
        {5000000000ull, 4300000000ull, STATUS_PRIM, 0x83, STATUS_PRIM, 0x83},
    };
    part_node_t *list = nullptr;
    uint32_t order = 1;
    for (const Saved &r : rows)
        list = insert_partition_or_free(list, partition(&arch_i386, r.first, r.sectors, r.status, r.type, order++));
    ASSERT_EQ(0, partition_save(disk, list, 0));
    free_partition_list(list);

    list_head_t backups;
    partition_load(disk, 0, &backups);
    // One save gives exactly one backup entry.
    ASSERT_EQ(1u, [&] { size_t n = 0; list_for_each(pos, &backups) n++; return n; }());
    const backup_disk_t *b = list_entry(backups.next, backup_disk_t, list);
    EXPECT_STREQ(disk->description(disk), b->description);
    // The entry's time must fall within 60 seconds of the save made just above.
    EXPECT_NEAR(static_cast<double>(time(nullptr)), static_cast<double>(b->my_time), 60);
    const part_node_t *n = b->list_part;
    for (const Saved &r : rows) {
        ASSERT_NE(nullptr, n);
        EXPECT_EQ(r.first * 512, n->part->part_offset) << r.first;
        EXPECT_EQ(r.sectors * 512, n->part->part_size) << r.first;
        EXPECT_EQ(r.status_back, n->part->status) << r.first;
        EXPECT_EQ(r.type_back, n->part->part_type_i386) << r.first;
        EXPECT_EQ(&arch_i386, n->part->arch);
        n = n->next;
    }
    EXPECT_EQ(nullptr, n);
    free_backup_list(&backups);
    disk->clean(disk);
}

// The newest backups are appended last: a file of many saves is read whole.
TEST(BackupLog, ManySavesAllLoad)
{
    InScratch here("backup-many");
    disk_dev_t *disk = intel_disk(1ull << 30);
    for (uint32_t i = 0; i < 300; i++) {
        part_node_t *list = insert_partition_or_free(nullptr, partition(&arch_i386, 2048 + i, 100, STATUS_PRIM, 0x83, 1));
        ASSERT_EQ(0, partition_save(disk, list, 0));
        free_partition_list(list);
    }
    // The file must exceed 5120 bytes, so the loading has to get through several KiB of saves.
    ASSERT_GT(std::filesystem::file_size("backup.log"), 5120u);
    list_head_t backups;
    partition_load(disk, 0, &backups);
    uint32_t i = 0;
    list_for_each(pos, &backups)
    {
        const backup_disk_t *b = list_entry(pos, backup_disk_t, list);
        ASSERT_NE(nullptr, b->list_part);
        // Backups load in save order: the i-th holds the partition saved at 2048+i sectors, for
        // example i = 299 gives 2347*512 bytes.
        EXPECT_EQ((2048 + i) * 512ull, b->list_part->part->part_offset);
        i++;
    }
    EXPECT_EQ(300u, i);
    free_backup_list(&backups);
    disk->clean(disk);
}

TEST(BackupLog, DamagedFilesAndUnwritableFolder)
{
    // Saved and restored by hand at the end, since the cases below switch directories per case.
    const uint32_t mask = set_log_mask(LOG_MASK_INITIAL);
    disk_dev_t *disk = intel_disk(1ull << 30);
    const std::string long_description(300, 'd');
    struct {
        const char *what;
        std::string text;
        size_t backups;
        size_t last_partitions;
        const char *log;
    } cases[] = {
        {"malformed line ends the loading", "#1 one\n 1 : start=     2048, size=      100, Id=83, P\n#2 two\n"
                                            " 1 : start=     4096, size=      100, Id=83, P\n 2 : start=garbage\n"
                                            "#3 three\n 1 : start=     8192, size=      100, Id=83, P\n",
         2, 1, "partition_load: sscanf failed\n"},
        {"lines before the first disk line are skipped",
         "stray\n#7 " + long_description + "\n 1 : start=     2048, size=      100, Id=83, *\n", 1, 1, ""},
        {"no file", "", 0, 0, "Can't open backup.log file: No such file or directory\n"},
    };
    for (auto &c : cases) {
        InScratch here("backup-damaged");
        // The case with empty text writes no file, which drives the missing-file message.
        if (!c.text.empty())
            testsupport::write_file("backup.log", c.text.data(), c.text.size());
        testsupport::LogCapture log;
        list_head_t backups;
        partition_load(disk, 0, &backups);
        size_t count = 0;
        const backup_disk_t *last = nullptr;
        list_for_each(pos, &backups)
        {
            last = list_entry(pos, backup_disk_t, list);
            count++;
        }
        // In the first case the bad line stops all loading: the second disk keeps only the
        // partition read before it, and the third disk is never read.
        EXPECT_EQ(c.backups, count) << c.what;
        if (last != nullptr) {
            size_t parts = 0;
            for (const part_node_t *n = last->list_part; n != nullptr; n = n->next)
                parts++;
            EXPECT_EQ(c.last_partitions, parts) << c.what;
            // A 300-character description comes back at no more than 127 characters.
            EXPECT_LE(strlen(last->description), 127u) << c.what;
        }
        EXPECT_EQ(c.log, log.text()) << c.what;
        free_backup_list(&backups);
    }
    // A folder that takes no "backup.log" file (one of that name is a folder).
    InScratch here("backup-unwritable");
    // Directories with the log names make file creation fail with "Is a directory", so both saves
    // return -1 and log it.
    std::filesystem::create_directory("backup.log");
    std::filesystem::create_directory("header.log");
    testsupport::LogCapture log;
    part_node_t *list = insert_partition_or_free(nullptr, partition(&arch_i386, 2048, 100, STATUS_PRIM, 0x83, 1));
    EXPECT_EQ(-1, partition_save(disk, list, 0));
    EXPECT_EQ(-1, save_header(disk, list->part, 0));
    EXPECT_EQ("Can't create backup.log file: Is a directory\nCan't create header.log file: Is a directory\n", log.text());
    free_partition_list(list);
    disk->clean(disk);
    set_log_mask(mask);
}

} // namespace
