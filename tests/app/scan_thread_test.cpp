// The scan thread over volumes made by the real tools: the listing by recovery mode, the
// carving pass over free space only, the phases, the stop, and the scanned-bytes
// measure of the progress display.
#include "app/recovery_util.h"

#include "file_recovery/carve/found_file_list.h"
#include "file_recovery/carve/search_space.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/disk/disk_cache.h"
#include "file_recovery/fs/exfat/exfat.h"
#include "file_recovery/fs/ntfs/ntfs.h"
#include "file_recovery/partition/fs_types.h"
#include "file_recovery/partition/part_list.h"
#include "file_recovery/tables/part_tables.h"

#include "file_recovery/carve/carve_test_util.h"
#include "file_recovery/carve/pass_test_util.h"
#include "file_recovery/carve/user_files_test_util.h"
#include "support/fake_device.h"
#include "support/fixtures.h"
#include "support/freespace_manifest.h"
#include "support/log_capture.h"
#include "support/mem_disk.h"
#include "support/test_disks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <set>
#include <thread>

namespace {

using carvetest::Range;

// Generous: only a hang fails on it; the tests assert completion, never speed.
const auto kHangGuard = std::chrono::seconds(120);

// Test formats standing for the pictures and sounds written into free space: a header
// at a block start, no end of their own, at most 64 KiB.
struct Formats {
    std::vector<std::unique_ptr<passtest::Format>> owned;
    std::vector<format_enable_t> list;
    Formats()
    {
        passtest::formats().clear();
        passtest::state() = passtest::State{};
        add("jpg", std::string("\xFF\xD8\xFF", 3));
        add("tif", std::string("II*\0", 4));
        add("wav", "RIFF");
        list.push_back({0, nullptr});
    }
    ~Formats() { passtest::formats().clear(); }
    void add(const char *extension, const std::string &signature)
    {
        owned.push_back(std::make_unique<passtest::Format>());
        passtest::Format *f = owned.back().get();
        f->desc = format_desc_t{extension, "", 0, 64 << 10, 1, 1, passtest::register_format};
        f->signature = signature;
        f->follow = false;
        passtest::formats().push_back(f);
        list.push_back({0, &f->desc});
    }
};

// One scan of a disk on its own thread, the way the scan page starts it; the
// process-wide records are put back afterwards.
struct ScanTest : ::testing::Test {
    Formats formats;
    disk_dev_t *disk = nullptr;
    std::string work_dir;
    std::unique_ptr<userfiles::Places> places;

    void SetUp() override
    {
        // The enable file and the user signature file are looked for here: none.
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        places = std::make_unique<userfiles::Places>(testsupport::scratch_dir("scan-home-" + name),
                                                     testsupport::scratch_dir("scan-work-" + name));
        ResetRecoveryState();
        scan_options.enable_list = formats.list.data();
        found_list_free();
        free_entry_list(&found_entries);
    }
    void TearDown() override
    {
        found_list_free();
        free_entry_list(&found_entries);
        CloseScanListing();
        if (disk != nullptr)
            disk->clean(disk);
        scan_params.disk = nullptr;
        scan_params.partition = nullptr;
        places.reset();
    }

    void use_image(const std::string &image)
    {
        disk = testsupport::file_disk_new(testsupport::fixture_image_file(image));
        ASSERT_NE(nullptr, disk);
        detect_partition_table(disk);
    }
    void use_disk(disk_dev_t *d)
    {
        disk = d;
        detect_partition_table(disk);
    }

    // Runs ScanThreadProc on a thread; true when it ended (before the hang guard).
    bool scan(uint32_t mode)
    {
        scan_params.disk = disk;
        scan_params.recovery_mode = mode;
        scan_phase_set(&scan_params, SCAN_PHASE_LISTING);
        run_control_reset(&scan_params);
        std::packaged_task<uint32_t()> task([] { return ScanThreadProc(nullptr); });
        std::future<uint32_t> done = task.get_future();
        std::thread thread(std::move(task));
        const bool ended = done.wait_for(kHangGuard) == std::future_status::ready;
        if (!ended)
            thread.detach();
        else
            thread.join();
        return ended;
    }

    static std::set<std::string> listed()
    {
        std::set<std::string> names;
        list_for_each(pos, &found_entries) {
            const file_entry_t *e = FILE_ENTRY(pos);
            if ((e->mode & 0xF000) != 0x4000)
                names.insert(e->name[0] == '/' ? e->name + 1 : e->name);
        }
        return names;
    }
    static std::vector<passtest::Found> found() { return passtest::found_files(); }
};

std::set<std::string> as_set(const std::vector<std::string> &v)
{
    return std::set<std::string>(v.begin(), v.end());
}

// ---- The listing and the carving pass on every file system ---------------------------

struct ImageCase {
    const char *image;
    uint32_t upart_type;
};

class ScanImage : public ScanTest, public ::testing::WithParamInterface<ImageCase> {};

// Mode 1 lists exactly the deleted files; the carving pass, with the format table,
// then finds exactly the files written into free clusters, each at its place and with
// its bytes, and the deleted folder's cluster on a FAT volume, and nothing inside a
// live file (the live JPEG among them).
TEST_P(ScanImage, Mode1ListsTheDeletedFilesAndCarvesOnlyFreeSpace)
{
    const ImageCase c = GetParam();
    const testsupport::freespace_manifest_t m = testsupport::read_freespace_manifest(c.image);
    use_image(c.image);
    scan_options.enable_list = format_enable_list;
    ASSERT_TRUE(scan(1));
    EXPECT_EQ(SCAN_PHASE_DONE, scan_phase_get(&scan_params));
    ASSERT_NE(nullptr, scan_params.partition);
    EXPECT_EQ(c.upart_type, scan_params.partition->upart_type);
    EXPECT_EQ(as_set(m.deleted), listed());

    const std::vector<uint8_t> image = testsupport::read_file(testsupport::fixture_image_file(c.image));
    std::vector<uint64_t> starts;
    list_for_each(pos, &found_file_list) {
        const carved_file_t *f = list_entry(pos, carved_file_t, link);
        starts.push_back(f->location.start);
        // A deleted folder's cluster: one cluster, listed as a folder cluster.
        auto folder = std::find_if(m.folders.begin(), m.folders.end(), [&](const testsupport::freespace_folder_t &d) {
            return d.offset == f->location.start;
        });
        if (folder != m.folders.end()) {
            EXPECT_STREQ("fat", f->extension) << folder->path;
            EXPECT_EQ(m.cluster_size, f->expected_size) << folder->path;
            continue;
        }
        auto placed = std::find_if(m.placed.begin(), m.placed.end(),
                                   [&](const testsupport::freespace_placed_t &p) { return p.offset == f->location.start; });
        ASSERT_NE(m.placed.end(), placed) << f->name;
        // What an export writes: the expected size when the format knows it, else the
        // blocks carved (the file, then the free space after it).
        const uint64_t length = f->expected_size != 0 ? f->expected_size : f->size;
        ASSERT_GE(length, placed->size) << placed->name;
        ASSERT_LE(f->location.start + length, image.size());
        const uint8_t *at = image.data() + f->location.start;
        EXPECT_EQ(placed->sha256, testsupport::sha256_bytes(at, placed->size)) << placed->name;
        EXPECT_TRUE(std::all_of(at + placed->size, at + length, [](uint8_t b) { return b == 0; })) << placed->name;
        const std::string ext = placed->name.substr(placed->name.rfind('.') + 1);
        EXPECT_EQ(ext, f->extension) << placed->name;
    }
    EXPECT_EQ(m.placed.size() + m.folders.size(), starts.size());
    for (const auto &run : m.runs)
        for (uint64_t s : starts)
            EXPECT_FALSE(s >= run.first && s <= run.last) << run.path;
    // The carving pass ran with the cluster size and released its search space.
    EXPECT_EQ(m.cluster_size, scan_params.blocksize);
    EXPECT_TRUE(list_is_empty(&list_search_space));
}

// Mode 3 lists the live files too.
TEST_P(ScanImage, Mode3ListsEveryFile)
{
    const ImageCase c = GetParam();
    const testsupport::freespace_manifest_t m = testsupport::read_freespace_manifest(c.image);
    use_image(c.image);
    ASSERT_TRUE(scan(3));
    std::set<std::string> all = as_set(m.live);
    all.insert(m.deleted.begin(), m.deleted.end());
    std::set<std::string> names = listed();
    if (c.upart_type == UP_NTFS) {
        // NTFS lists its own metadata files in the root as well.
        for (auto it = names.begin(); it != names.end();)
            it = (*it)[0] == '$' ? names.erase(it) : std::next(it);
    }
    EXPECT_EQ(all, names);
    EXPECT_EQ(m.placed.size(), found().size());
}

INSTANTIATE_TEST_SUITE_P(Images, ScanImage,
                         ::testing::Values(ImageCase{"freespace-fat12", UP_FAT12}, ImageCase{"freespace-fat16", UP_FAT16},
                                           ImageCase{"freespace-fat32", UP_FAT32}, ImageCase{"freespace-exfat", UP_EXFAT},
                                           ImageCase{"freespace-ntfs", UP_NTFS}),
                         [](const auto &info) {
                             std::string name = info.param.image;
                             return name.substr(name.find('-') + 1);
                         });

// ---- A sector beside the boot sector fails -----------------------------------------------

// The FAT volumes of the fixtures read as the program reads a device (the back end, a
// device that fails the whole read that touches the sector, the read cache), sector 1 or 2
// failing: FAT12's first FAT from mkfs.fat (its second copy has the same entries), the
// reserved sectors of FAT16 and FAT32 (FAT32's information sector, then an unused one).
// The scan (mode 1) lists the same deleted files and the carving pass finds the same files
// in the same free space as with the sector whole: no live file is carved again.
struct FailingSectorCase {
    const char *image;
    uint64_t sector;
};

class ScanFailingSector : public ScanTest, public ::testing::WithParamInterface<FailingSectorCase> {};

TEST_P(ScanFailingSector, ListsAndFindsWhatTheWholeVolumeGives)
{
    const FailingSectorCase c = GetParam();
    const testsupport::sparse_image_t image = testsupport::sparse_image_of_file(testsupport::fixture_image_file(c.image));
    ASSERT_NE(0u, image.size);
    std::set<std::string> listed_by[2];
    std::vector<passtest::Found> found_by[2];
    for (const bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "sector failing" : "whole");
        testsupport::fake_device_guard dev("\\\\.\\K:", std::make_shared<testsupport::fake_device>(image, 512));
        if (fail)
            dev->bad_sectors = {c.sector};
        disk_dev_t *raw = file_test_availability_win32(0, "\\\\.\\K:", 0);
        ASSERT_NE(nullptr, raw);
        use_disk(new_disk_cache(raw, 0));
        scan_options.enable_list = format_enable_list;
        ASSERT_TRUE(scan(1));
        listed_by[fail] = listed();
        found_by[fail] = found();
        found_list_free();
        free_entry_list(&found_entries);
        CloseScanListing();
        disk->clean(disk);
        disk = nullptr;
    }
    EXPECT_FALSE(listed_by[0].empty());
    EXPECT_FALSE(found_by[0].empty());
    EXPECT_EQ(listed_by[0], listed_by[1]);
    EXPECT_EQ(found_by[0], found_by[1]);
}

INSTANTIATE_TEST_SUITE_P(Images, ScanFailingSector,
                         ::testing::Values(FailingSectorCase{"freespace-fat12", 1}, FailingSectorCase{"freespace-fat12", 2},
                                           FailingSectorCase{"freespace-fat16", 1}, FailingSectorCase{"freespace-fat16", 2},
                                           FailingSectorCase{"freespace-fat32", 1}, FailingSectorCase{"freespace-fat32", 2}),
                         [](const auto &info) {
                             std::string name = info.param.image;
                             return name.substr(name.find('-') + 1) + "_sector" + std::to_string(info.param.sector);
                         });

// ---- Volumes with nothing on them --------------------------------------------------------

// A zeroed volume is one partition of no known file system: nothing is listed, the whole
// of it is searched with a detected block size, nothing is found, and the scan ends.
TEST_F(ScanTest, AZeroedVolumeEndsWithNothingFound)
{
    use_disk(testsupport::mem_disk_new(std::vector<uint8_t>(8 << 20, 0)));
    scan_params.offset.store(777);
    g_tCarveStart = 0;
    const uint64_t before = static_cast<uint64_t>(time(nullptr));
    ASSERT_TRUE(scan(3));
    EXPECT_GE(g_tCarveStart.load(), before);
    EXPECT_EQ(SCAN_PHASE_DONE, scan_phase_get(&scan_params));
    EXPECT_TRUE(list_is_empty(&found_entries));
    EXPECT_TRUE(found().empty());
    // The pass ran over the volume: it published its position.
    EXPECT_NE(777u, scan_params.offset.load());
}

// A table format that finds no partition ends the scan at once: no listing, no carving
// (the offset is never touched), the partition stays as it was.
TEST_F(ScanTest, NoPartitionEndsAtOnceWithPhase2)
{
    use_disk(testsupport::mem_disk_new(std::vector<uint8_t>(1 << 20, 0)));
    disk->arch = &arch_i386;
    part_rec_t before{};
    scan_params.partition = &before;
    scan_params.offset.store(0);
    g_tCarveStart = 0;
    ASSERT_TRUE(scan(1));
    EXPECT_EQ(0u, g_tCarveStart.load());
    EXPECT_EQ(SCAN_PHASE_DONE, scan_phase_get(&scan_params));
    EXPECT_EQ(&before, scan_params.partition);
    EXPECT_EQ(0u, scan_params.offset.load());
    EXPECT_TRUE(list_is_empty(&found_entries));
    scan_params.partition = nullptr;
}

// ---- The NTFS rule --------------------------------------------------------------------------

// A disk with one Intel partition of type byte 0x07 at 1 MiB holding `volume`; the Intel
// table's reader is stood in for by one that returns that entry, its file system
// identified the way a table reader does.
part_node_t *read_part_type07(disk_dev_t *disk, int, int)
{
    part_rec_t *partition = new_partition(&arch_i386);
    partition->part_offset = 1 << 20;
    partition->part_size = disk->disk_size - (1 << 20);
    partition->part_type_i386 = 0x07;
    if (check_exFAT(disk, partition, 0) != 0)
        check_NTFS(disk, partition, 0);
    return new_part_node(partition);
}

part_table_t type07_table()
{
    part_table_t table{};
    table.name = "Intel";
    table.option_name = "partition_i386";
    table.read_part = read_part_type07;
    return table;
}
const part_table_t kType07Table = type07_table();

std::vector<uint8_t> at_1mib(const std::vector<uint8_t> &volume)
{
    std::vector<uint8_t> bytes((1 << 20) + volume.size(), 0);
    std::copy(volume.begin(), volume.end(), bytes.begin() + (1 << 20));
    return bytes;
}

// Intel type 0x07 is shared by NTFS and exFAT: a partition known to hold exFAT is listed
// as exFAT; one that is NTFS only by its type byte goes to the NTFS road, whose open
// fails on a damaged boot sector, and the scan still ends.
TEST_F(ScanTest, IntelType07IsNtfsUnlessItHoldsExfat)
{
    const testsupport::freespace_manifest_t m = testsupport::read_freespace_manifest("freespace-exfat");
    disk = testsupport::mem_disk_new(at_1mib(testsupport::read_file(testsupport::fixture_image_file("freespace-exfat"))));
    disk->arch = &kType07Table;
    ASSERT_TRUE(scan(1));
    ASSERT_NE(nullptr, scan_params.partition);
    EXPECT_EQ(UP_EXFAT, scan_params.partition->upart_type);
    EXPECT_EQ(as_set(m.deleted), listed());
    EXPECT_EQ(m.placed.size(), found().size());
    CloseScanListing();
    disk->clean(disk);
    found_list_free();
    free_entry_list(&found_entries);

    std::vector<uint8_t> damaged = testsupport::read_file(testsupport::fixture_image_file("freespace-ntfs"));
    memset(damaged.data(), 0, 512);
    disk = testsupport::mem_disk_new(at_1mib(damaged));
    disk->arch = &kType07Table;
    testsupport::LogCapture log;
    ASSERT_TRUE(scan(3));
    ASSERT_NE(nullptr, scan_params.partition);
    EXPECT_EQ(0u, scan_params.partition->upart_type);
    EXPECT_TRUE(list_is_empty(&found_entries));
    EXPECT_EQ(SCAN_PHASE_DONE, scan_phase_get(&scan_params));
    // The listing's own open reported the damage.
    EXPECT_NE(std::string::npos, log.text().find("Can't open filesystem. Filesystem seems damaged.\n"));
}

// ---- Format enables ---------------------------------------------------------------------------

// The enable list goes back to its defaults before the enable file is applied, at every
// scan: a format the file turned off comes back once the file no longer says so.
TEST_F(ScanTest, EnablesAreResetBeforeTheEnableFileAtEveryScan)
{
    use_image("freespace-fat16");
    {
        std::ofstream cfg(places->work + "/sorvane.cfg");
        cfg << "jpg,disable\n";
    }
    ASSERT_TRUE(scan(1));
    EXPECT_EQ(0u, formats.list[0].enabled);
    EXPECT_EQ(1u, formats.list[1].enabled);
    for (const passtest::Found &f : found())
        EXPECT_NE("jpg", f.extension);
    found_list_free();
    free_entry_list(&found_entries);

    unlink((places->work + "/sorvane.cfg").c_str());
    ASSERT_TRUE(scan(1));
    EXPECT_EQ(1u, formats.list[0].enabled);
    bool jpg = false;
    for (const passtest::Found &f : found())
        jpg |= f.extension == "jpg";
    EXPECT_TRUE(jpg);
}

// ---- Stop -------------------------------------------------------------------------------------

// A disk that calls back on every read with its offset and length.
struct HookedDisk {
    disk_dev_t *inner;
    std::function<void(uint64_t offset, uint32_t count)> on_read;
};

int32_t hooked_pread(disk_dev_t *disk, void *buffer, uint32_t count, uint64_t offset)
{
    auto *h = static_cast<HookedDisk *>(disk->data);
    const int32_t got = h->inner->pread(h->inner, buffer, count, offset);
    if (h->on_read)
        h->on_read(offset, count);
    return got;
}

void hooked_clean(disk_dev_t *disk)
{
    auto *h = static_cast<HookedDisk *>(disk->data);
    h->inner->clean(h->inner);
    delete h;
    free(disk);
}

disk_dev_t *hooked_disk_new(disk_dev_t *inner, HookedDisk **out)
{
    auto *disk = static_cast<disk_dev_t *>(calloc(1, sizeof(disk_dev_t)));
    *disk = *inner;
    auto *h = new HookedDisk{inner, nullptr};
    disk->data = h;
    disk->pread = hooked_pread;
    disk->clean = hooked_clean;
    *out = h;
    return disk;
}

// A stop during the listing: the walk ends at its next folder, what it read is listed,
// and the scan ends without a carving pass.
TEST_F(ScanTest, StopDuringTheListingEndsTheScan)
{
    HookedDisk *hook = nullptr;
    use_disk(hooked_disk_new(testsupport::file_disk_new(testsupport::fixture_image_file("fat16_dirs")), &hook));
    scan_params.offset.store(0);
    // Stopped as the walk reads the folder of 300 files ("Many", after "Docs").
    hook->on_read = [](uint64_t, uint32_t) {
        if (scan_phase_get(&scan_params) == SCAN_PHASE_LISTING && strcmp(dir_ctx.path, "/Many") == 0)
            run_control_stop(&scan_params);
    };
    ASSERT_TRUE(scan(3));
    EXPECT_EQ(SCAN_PHASE_DONE, scan_phase_get(&scan_params));
    EXPECT_EQ(0u, scan_params.offset.load());
    EXPECT_FALSE(listed().empty());
    EXPECT_LT(listed().size(), 300u);
}

// A stop during the carving pass ends it at its next block, far from the end of the
// volume: in the sector loop of a FAT32 volume, and in the block-size detection that
// precedes the loop on a large blank volume.
TEST_F(ScanTest, StopDuringCarvingEndsTheScan)
{
    struct Case {
        const char *name;
        std::function<disk_dev_t *()> make;
    };
    const Case cases[] = {
        {"FAT32 volume", [] { return testsupport::file_disk_new(testsupport::fixture_image_file("freespace-fat32")); }},
        {"blank 64 GiB volume",
         [] {
             disk_dev_t *sparse = passtest::sparse_disk_new(64ull << 30);
             sparse->heads_per_cylinder = 255;
             sparse->sectors_per_head = 63;
             return sparse;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HookedDisk *hook = nullptr;
        use_disk(hooked_disk_new(c.make(), &hook));
        static std::atomic<uint32_t> carving_reads;
        static std::atomic<uint64_t> furthest;
        carving_reads = 0;
        furthest = 0;
        hook->on_read = [](uint64_t offset, uint32_t count) {
            if (scan_phase_get(&scan_params) != SCAN_PHASE_CARVING)
                return;
            if (offset + count > furthest)
                furthest = offset + count;
            if (++carving_reads == 100)
                run_control_stop(&scan_params);
        };
        ASSERT_TRUE(scan(1));
        EXPECT_EQ(SCAN_PHASE_DONE, scan_phase_get(&scan_params));
        // 100 reads of at most 512 KiB (the FAT in one piece), then at most the block
        // in hand: the FAT32 volume is 264 MiB.
        EXPECT_GE(carving_reads.load(), 100u);
        EXPECT_LT(furthest.load(), 128ull << 20);
        EXPECT_TRUE(list_is_empty(&list_search_space));
        CloseScanListing();
        disk->clean(disk);
        disk = nullptr;
        found_list_free();
        free_entry_list(&found_entries);
    }
}

// Progress over a volume whose file system is not recognised (the deep scan of a
// damaged card): the search space is the whole volume from byte 0. At every read of the
// pass the total is the volume's size, the scanned part never exceeds it, and it reaches
// it at the read that ends the volume.
TEST_F(ScanTest, ProgressOfAWholeVolumeCarveCountsFromByteZero)
{
    const uint64_t size = 8 << 20;
    HookedDisk *hook = nullptr;
    use_disk(hooked_disk_new(testsupport::mem_disk_new(std::vector<uint8_t>(size, 0)), &hook));
    struct Sample {
        uint64_t done;
        uint64_t all;
    };
    static std::vector<Sample> samples;
    samples.clear();
    hook->on_read = [](uint64_t offset, uint32_t count) {
        if (scan_phase_get(&scan_params) != SCAN_PHASE_CARVING || list_is_empty(&list_search_space))
            return;
        // The pass publishes its offset once a second; here after every read.
        scan_params.offset.store(offset + count);
        samples.push_back({GetScannedBytes(SCANNED_BYTES_DONE), GetScannedBytes(SCANNED_BYTES_ALL)});
    };
    ASSERT_TRUE(scan(3));
    ASSERT_FALSE(samples.empty());
    uint64_t most = 0;
    for (const Sample &s : samples) {
        EXPECT_EQ(size, s.all);
        EXPECT_LE(s.done, s.all);
        most = std::max(most, s.done);
    }
    EXPECT_EQ(size, most);
}

// Scans one after another on NTFS and FAT volumes: each releases what the one before it
// left mounted (the leak checker of the sanitizer build sees the rest).
TEST_F(ScanTest, ScansOneAfterAnotherLeaveNothingMounted)
{
    std::vector<disk_dev_t *> earlier;
    for (const char *image : {"freespace-ntfs", "freespace-fat16", "freespace-ntfs", "freespace-ntfs"}) {
        SCOPED_TRACE(image);
        // The disks stay, as the disk page's list keeps them between scans.
        if (disk != nullptr)
            earlier.push_back(disk);
        disk = nullptr;
        found_list_free();
        free_entry_list(&found_entries);
        use_image(image);
        ASSERT_TRUE(scan(3));
        EXPECT_EQ(strcmp(image, "freespace-ntfs") == 0, ntfs_volume_of_ctx(&dir_ctx) != nullptr);
    }
    CloseScanListing();
    EXPECT_EQ(nullptr, ntfs_volume_of_ctx(&dir_ctx));
    for (disk_dev_t *d : earlier)
        d->clean(d);
}

// ---- Scanned bytes ----------------------------------------------------------------------------

TEST(ScannedBytes, CountsTheSearchSpaceBeforeTheOffsetOrAllOfIt)
{
    struct Case {
        const char *name;
        std::vector<Range> ranges;
        uint64_t offset;
        uint64_t done;
        uint64_t all;
    };
    // Ranges are inclusive: each of these holds 1000 bytes.
    const std::vector<Range> three = {{1000, 1999}, {3000, 3999}, {5000, 5999}};
    const Case cases[] = {
        {"offset unset", three, SCAN_OFFSET_UNSET, 0, 0},
        {"offset 0", three, 0, 0, 0},
        {"empty search space", {}, 4000, 0, 0},
        {"in the middle of a range", three, 3500, 1000 + 500, 3000},
        {"ranges above the offset count nothing", three, 1500, 500, 3000},
        {"a range ending before the offset counts whole", three, 2500, 1000, 3000},
        {"on a range's first byte", three, 3000, 1000, 3000},
        {"on a range's last byte", three, 3999, 1999, 3000},
        {"past the end", three, 9000, 3000, 3000},
        // A whole volume is mapped from byte 0.
        {"a range at byte 0 counts", {{0, 999}, {2000, 2999}}, 2500, 1000 + 500, 2000},
        {"a one-byte range at byte 0", {{0, 0}, {10, 19}}, 15, 1 + 5, 11},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        carvetest::build(&list_search_space, c.ranges);
        scan_params.progress_base = 0;
        scan_params.offset.store(c.offset);
        EXPECT_EQ(c.done, GetScannedBytes(SCANNED_BYTES_DONE));
        EXPECT_EQ(c.all, GetScannedBytes(SCANNED_BYTES_ALL));
        EXPECT_EQ(c.all, GetScannedBytes(7)); // any other mode counts it all
        search_space_free(&list_search_space);
    }
    scan_params.offset.store(0);
}

// The walk and the carving pass's changes of the search space never meet: one thread
// splits and frees ranges while another asks once per change.
TEST(ScannedBytes, ReadsTheSearchSpaceWhileThePassChangesIt)
{
    search_space_free(&list_search_space);
    carvetest::build(&list_search_space, {{4096, (64u << 20) - 1}});
    scan_params.offset.store(64u << 20);
    std::atomic<bool> done{false};
    std::thread pass([&] {
        for (uint64_t at = 8192; at < (32u << 20); at += 16384)
            search_space_remove(&list_search_space, at, at + 4095);
        done = true;
    });
    uint64_t last = UINT64_MAX;
    while (!done) {
        const uint64_t now = GetScannedBytes(SCANNED_BYTES_DONE);
        EXPECT_LE(now, last);
        last = now;
    }
    pass.join();
    uint64_t expected = 0;
    for (const Range &r : carvetest::ranges(&list_search_space))
        expected += r.end - r.start + 1;
    EXPECT_EQ(expected, GetScannedBytes(SCANNED_BYTES_DONE));
    search_space_free(&list_search_space);
    scan_params.offset.store(0);
}

// ---- The operations no road calls ----------------------------------------------------------------

TEST(RecoveryPrompts, AskRecoveryModeTakesOneOrTwo)
{
    struct Case {
        const char *input;
        int32_t mode;
        int refusals;
    };
    const Case cases[] = {{"1\n", 1, 0}, {"2\n", 2, 0}, {"3\n2\n", 2, 1}, {"x\n7\n1\n", 1, 2}, {"\n", -1, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        FILE *in = fmemopen(const_cast<char *>(c.input), strlen(c.input), "r");
        char *text = nullptr;
        size_t len = 0;
        FILE *out = open_memstream(&text, &len);
        EXPECT_EQ(c.mode, AskRecoveryMode(in, out));
        fclose(in);
        fclose(out);
        const std::string shown(text, len);
        free(text);
        EXPECT_EQ(0u, shown.find("1、恢复删除文件\n2、恢复分区文件\n3、恢复设备文件\n\n输入对应的恢复模式（输入数字后按回车确认）:"));
        size_t refusals = 0;
        for (size_t at = shown.find("暂时还不支持模式 "); at != std::string::npos; at = shown.find("暂时还不支持模式 ", at + 1))
            refusals++;
        EXPECT_EQ(size_t(c.refusals), refusals);
    }
}

TEST(RecoveryPrompts, LogDirectoryListingWritesThePartitionAndTheEntries)
{
    setenv("TZ", "UTC", 1);
    tzset();
    list_head_t list;
    list_init(&list);
    auto *e = static_cast<file_entry_t *>(calloc(1, sizeof(file_entry_t)));
    e->name = strdup("kept.txt");
    e->mode = 0x81A4;
    e->size = 1234;
    e->mtime = 1262304000; // 2010-01-01
    e->status = FILE_STATUS_DELETED;
    list_append(&e->list, &list);
    dir_ctx_t ctx{};
    strcpy(ctx.path, "/docs");
    ctx.result_list = &list;
    disk_dev_t disk{};
    disk.sector_size = 512;
    disk.heads_per_cylinder = 255;
    disk.sectors_per_head = 63;
    part_rec_t part{};
    part.part_size = 1 << 20;
    testsupport::LogCapture log;
    EXPECT_EQ(1, LogDirectoryListing(&disk, &part, &ctx));
    const std::string text = log.text();
    EXPECT_NE(std::string::npos, text.find("Directory /docs\n"));
    EXPECT_NE(std::string::npos, text.find("X"));
    EXPECT_NE(std::string::npos, text.find(" 1-Jan-2010 00:00"));
    EXPECT_NE(std::string::npos, text.find("kept.txt\n"));
    free_entry_list(&list);
}

} // namespace
