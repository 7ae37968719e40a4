// The volume being recovered is never written: every road that touches a volume runs
// over each fixture image mapped as a letter, and the image's SHA-256 must be the same
// afterwards. A road that comes into being adds its row to read_only_roads().
#include "app/disk_page.h"
#include "app/recovery_util.h"
#include "file_recovery/carve/found_file_list.h"
#include "file_recovery/carve/multi_pass.h"
#include "file_recovery/carve/search_space.h"
#include "file_recovery/formats/format_table.h"
#include "file_recovery/disk/disk.h"
#include "file_recovery/partition/part_geometry.h"
#include "file_recovery/partition/part_list.h"
#include "file_recovery/tables/part_tables.h"
#include "platform/win32.h"

#include "support/fixtures.h"
#include "support/mem_disk.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// What a road gets: the volume as the disk page lists it (a read cache over the
// enumerated disk) and the image file behind the letter.
struct volume_t {
    disk_dev_t *disk;
    std::string image;
};

struct road_t {
    const char *name;
    std::function<void(const volume_t &)> run;
};

void read_everything(const volume_t &v)
{
    std::vector<uint8_t> buf(65536 + 3);
    for (uint64_t off = 0; off < v.disk->disk_size; off += 65536)
        ASSERT_GE(v.disk->pread(v.disk, buf.data() + 3, 65536, off), 0);
    v.disk->pread(v.disk, buf.data(), 777, 1234567); // unaligned, through the bounce buffer
}

void try_writes(const volume_t &v)
{
    std::vector<uint8_t> junk(8192, 0x5A);
    EXPECT_EQ(-1, v.disk->pwrite(v.disk, junk.data(), 8192, 0));
    EXPECT_EQ(-1, v.disk->pwrite(v.disk, junk.data(), 100, 513));
    v.disk->sync(v.disk);
    // A read-write open of the letter is refused, and so is any writing open of the
    // image under its own name.
    EXPECT_EQ(nullptr, file_test_availability_win32(DISK_MODE_RW, "\\\\.\\C:", 0));
    for (DWORD creation : {OPEN_EXISTING, OPEN_ALWAYS, CREATE_ALWAYS, TRUNCATE_EXISTING}) {
        HANDLE h = CreateFileA(v.image.c_str(), GENERIC_WRITE, 3, nullptr, creation, 0, nullptr);
        EXPECT_EQ(INVALID_HANDLE_VALUE, h);
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
}

// The partition tables' writers: every one of them is refused and says so.
void try_table_writers(const volume_t &v)
{
    part_node_t *list = arch_i386.read_part(v.disk, 0, 0);
    EXPECT_EQ(1, arch_i386.write_part(v.disk, list, 0, 0));
    EXPECT_EQ(1, arch_i386.write_boot_code(v.disk));
    EXPECT_EQ(1, arch_i386.erase_table(v.disk));
    EXPECT_EQ(1, arch_gpt.write_part(v.disk, list, 0, 0));
    free_partition_list(list);
}

// The scan of the volume in both modes: listing, free-space reduction, carving.
void scan_both_modes(const volume_t &v)
{
    detect_partition_table(v.disk);
    scan_params.disk = v.disk;
    for (uint32_t mode : {1u, 3u}) {
        scan_params.recovery_mode = mode;
        run_control_reset(&scan_params);
        scan_phase_set(&scan_params, SCAN_PHASE_LISTING);
        ScanThreadProc(nullptr);
        EXPECT_EQ(SCAN_PHASE_DONE, scan_phase_get(&scan_params));
        found_list_free();
        free_entry_list(&found_entries);
    }
    CloseScanListing();
    scan_params.disk = nullptr;
    scan_params.partition = nullptr;
}

// The multi-pass driver over the whole volume, from the start (every file written,
// the fragment search included) and from the unformat step, session file and
// outputs in a scratch folder.
void multi_pass_runs(const volume_t &v)
{
    // One folder per volume: the volumes' tests may run at the same time.
    const std::string work =
        testsupport::scratch_dir("read_only_multi_pass_" + std::filesystem::path(v.image).filename().string());
    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(work);
    std::vector<format_enable_t> enable(format_enable_list, format_enable_list + FORMAT_TABLE_SIZE + 1);
    format_enable_reset_defaults(enable.data());
    std::string output = work + "/out";
    part_rec_t *partition = new_whole_disk_partition(v.disk);
    for (const char *command : {"", "status=unformat"}) {
        std::string text = command;
        scan_params.disk = v.disk;
        scan_params.partition = partition;
        scan_params.blocksize = 0;
        scan_params.offset.store(SCAN_OFFSET_UNSET);
        scan_params.command_cursor = text.data();
        scan_params.output_folder = output.data();
        run_control_reset(&scan_params);
        scan_options = scan_options_t{2, 1, 0, 0, 0, 0, enable.data()};
        EXPECT_EQ(0, run_passes(&scan_params, &scan_options, &list_search_space));
    }
    scan_params.command_cursor = nullptr;
    scan_params.output_folder = nullptr;
    scan_params.disk = nullptr;
    scan_params.partition = nullptr;
    free(partition);
    std::filesystem::current_path(saved);
}

std::vector<road_t> read_only_roads()
{
    return {
        {"geometry update", [](const volume_t &) { hd_update_all_geometry(disk_list); }},
        {"disk page rows", [](const volume_t &v) { DescribeDisk(v.disk); }},
        {"read the whole volume", read_everything},
        {"writes are refused", try_writes},
        {"table writers are refused", try_table_writers},
        {"scan in modes 1 and 3", scan_both_modes},
        {"multi-pass carving and unformat", multi_pass_runs},
    };
}

class ReadOnlyProof : public testing::TestWithParam<const char *> {};

TEST_P(ReadOnlyProof, ImageUnchangedAfterEveryRoad)
{
    std::string image = testsupport::fixture_image_file(GetParam());
    ASSERT_FALSE(image.empty());
    std::string before = testsupport::sha256_file(image);
    setenv("RECOVERY_VOLUMES", ("C=" + image).c_str(), 1);
    ResetRecoveryState();
    RebuildDiskList(); // the disk page's road: enumerate, geometry, read cache
    ASSERT_NE(nullptr, disk_list);
    ASSERT_EQ(nullptr, disk_list->next);
    EXPECT_EQ(&arch_none, disk_list->disk->arch);
    volume_t volume = {disk_list->disk, image};
    for (const road_t &road : read_only_roads()) {
        SCOPED_TRACE(road.name);
        road.run(volume);
        EXPECT_EQ(before, testsupport::sha256_file(image));
    }
    EXPECT_EQ(1u, disk_list->disk->written_flag); // a write was tried through the cache, none went through
    setenv("RECOVERY_VOLUMES", "", 1);
    RebuildDiskList(); // closes the volume; no volumes left
    EXPECT_EQ(nullptr, disk_list);
    unsetenv("RECOVERY_VOLUMES");
    EXPECT_EQ(before, testsupport::sha256_file(image));
}

INSTANTIATE_TEST_SUITE_P(FixtureImages, ReadOnlyProof, testing::Values("fat12", "fat16", "fat32", "exfat", "ntfs",
                                                                     "part-mbr", "part-gpt"));

} // namespace
