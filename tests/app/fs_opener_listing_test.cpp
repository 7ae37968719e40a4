// The scan thread lists through the opener table: on a FAT32, an exFAT and an NTFS
// volume made by the real tools, what open_partition_filesystem collects in recovery
// modes 1 and 3 is exactly what the scan lists.
#include "app/recovery_util.h"

#include "file_recovery/carve/found_file_list.h"
#include "file_recovery/fs/fs_opener.h"
#include "file_recovery/partition/fs_types.h"
#include "file_recovery/partition/part_list.h"
#include "file_recovery/tables/part_tables.h"

#include "file_recovery/carve/user_files_test_util.h"
#include "support/fixtures.h"
#include "support/mem_disk.h"
#include "support/test_disks.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

// The fields are compared in this order, and std::vector equality also compares entry by entry, so
// the opener's list and the scan's list must agree in path, size, status and inode, and in the
// same order.
typedef std::tuple<std::string, uint64_t, uint32_t, uint32_t> listed_t; // path, size, status, inode

// Walks the list from its head in link order and copies each entry's fields, so the copy can still
// be compared after the list is freed.
std::vector<listed_t> listed(const list_head_t *list)
{
    std::vector<listed_t> out;
    list_for_each(pos, list) {
        const file_entry_t *e = FILE_ENTRY(pos);
        out.emplace_back(e->name, e->size, e->status, e->inode);
    }
    return out;
}

struct Case {
    const char *image;
    uint32_t upart_type;
};

class OpenerListing : public ::testing::TestWithParam<Case> {};

TEST_P(OpenerListing, TheScanListsWhatTheOpenerCollects)
{
    const Case c = GetParam();
    userfiles::Places places(testsupport::scratch_dir(std::string("opener-home-") + c.image),
                             testsupport::scratch_dir(std::string("opener-work-") + c.image));
    disk_dev_t *disk = testsupport::file_disk_new(testsupport::fixture_image_file(c.image));
    ASSERT_NE(nullptr, disk);
    detect_partition_table(disk);
    // The vector lives outside the loop because scan_options.enable_list keeps a pointer into it
    // while the scan runs.
    std::vector<format_enable_t> no_formats = {{0, nullptr}}; // the listing is what is compared
    for (int mode : {1, 3}) {
        SCOPED_TRACE(mode);
        // The partitions are read again for each mode, because the list read for the previous mode
        // was freed at the end of that mode's opener pass.
        part_node_t *parts = disk->arch->read_part(disk, 0, 0);
        ASSERT_NE(nullptr, parts);
        ASSERT_EQ(c.upart_type, parts->part->upart_type);
        dir_ctx_t ctx{};
        // An empty circular list: the head points to itself both ways, which is the form
        // list_for_each walks.
        list_head_t found = {&found, &found};
        ctx.result_list = &found;
        ctx.recovery_mode = mode;
        EXPECT_EQ(0, open_partition_filesystem(disk, parts->part, &ctx));
        const std::vector<listed_t> opened = listed(&found);
        if (ctx.close != nullptr)
            ctx.close(&ctx);
        free_entry_list(&found);
        free_partition_list(parts);

        // The scan takes its inputs from the globals, so the state left by the previous mode is
        // reset before they are set.
        ResetRecoveryState();
        scan_options.enable_list = no_formats.data();
        scan_params.disk = disk;
        scan_params.recovery_mode = static_cast<uint32_t>(mode);
        ScanThreadProc(nullptr);
        EXPECT_EQ(SCAN_PHASE_DONE, scan_phase_get(&scan_params));
        EXPECT_FALSE(opened.empty());
        EXPECT_EQ(opened, listed(&found_entries));
        CloseScanListing();
        found_list_free();
        free_entry_list(&found_entries);
    }
    // Clears the globals that point at this disk before it is cleaned, so no later test reaches a
    // freed disk through them.
    scan_params.disk = nullptr;
    scan_params.partition = nullptr;
    disk->clean(disk);
}

INSTANTIATE_TEST_SUITE_P(Volumes, OpenerListing,
                         ::testing::Values(Case{"freespace-fat32", UP_FAT32}, Case{"freespace-exfat", UP_EXFAT},
                                           Case{"freespace-ntfs", UP_NTFS}),
                         [](const auto &info) { return std::string(info.param.image).substr(10); });

} // namespace
