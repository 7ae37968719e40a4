// A stop during the copy of an NTFS file, on each road (a deleted record's runs, a live
// record through the library, the context's own copy): no part of the file is read
// after it, and nothing of the file stays under any name.
#include "ntfs_fixture.h"

#include "support/fixtures.h"
#include "support/mem_disk.h"
#include "support/read_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

using namespace ntfstest;

namespace {

uint64_t offset_of(const std::vector<uint8_t> &image, const std::vector<uint8_t> &bytes)
{
    return static_cast<uint64_t>(std::search(image.begin(), image.end(), bytes.begin(), bytes.end()) - image.begin());
}

// No file under the folder, at any depth (the folders made on the way may stay).
bool nothing_under(const std::string &folder)
{
    if (!std::filesystem::exists(folder))
        return true;
    for (const auto &e : std::filesystem::recursive_directory_iterator(folder))
        if (!e.is_directory())
            return false;
    return true;
}

// The 1 MiB deleted file, copied from its runs in reads of 64 KiB: the stop comes
// during its first read and no other read of it follows.
TEST(NtfsStop, ADeletedFileStopsBetweenItsReads)
{
    disk_dev_t *disk = testsupport::fixture_image_disk("ntfs-road");
    const std::vector<uint8_t> image = testsupport::mem_disk_bytes(disk);
    const std::vector<uint8_t> bytes =
        testsupport::read_file(testsupport::fixture_path("src/ntfs_road/deleted/very large.bin"));
    ASSERT_EQ(1u << 20, bytes.size());
    mounted_t m(disk, 0);
    ASSERT_EQ(0, m.open_result);
    m.scan();
    const auto listed = entries_by_name(&m.found);
    ASSERT_EQ(1u, listed.count("/very large.bin"));

    const uint64_t at = offset_of(image, bytes);
    ASSERT_LT(at, image.size());
    std::atomic<int32_t> keep_going{1};
    const std::string out = testsupport::scratch_dir("ntfs_stop_deleted");
    m.ctx.output_folder = const_cast<char *>(out.c_str());
    m.ctx.keep_going = &keep_going;
    {
        testsupport::read_watch_t watch(disk, at, at + bytes.size(), &keep_going);
        EXPECT_EQ(DIR_COPY_STOPPED, ntfs_undelete_entry_to_file(&m.ctx, listed.at("/very large.bin")));
        EXPECT_EQ(1u, watch.reads);
        EXPECT_EQ(0u, watch.after_stop);
    }
    m.ctx.keep_going = nullptr;
    EXPECT_TRUE(nothing_under(out));

    // Not stopped, the same copy is whole.
    EXPECT_EQ(DIR_COPY_OK, ntfs_undelete_entry_to_file(&m.ctx, listed.at("/very large.bin")));
    EXPECT_TRUE(testsupport::read_file(out + "/very large.bin") == bytes);
}

// Live files through the library: the context's own copy (blocks of 4 KiB) stops
// inside the 10000-byte file; the undelete road's copy of a live record (one read of
// it) stops before it when the stop came first. Nothing stays.
TEST(NtfsStop, ALiveFileStopsOnBothRoads)
{
    disk_dev_t *disk = base_disk();
    const std::vector<uint8_t> image = testsupport::mem_disk_bytes(disk);
    const std::vector<uint8_t> bytes = base_files().at("/Documents/report.txt");
    ASSERT_EQ(10000u, bytes.size());
    mounted_t m(disk, 0);
    ASSERT_EQ(0, m.open_result);
    const std::map<std::string, listed_t> tree = walk_live_tree(m.disk, &m.part, &m.ctx);
    ASSERT_EQ(1u, tree.count("/Documents/report.txt"));
    file_entry_t entry{};
    std::string name = "/Documents/report.txt";
    entry.name = name.data();
    entry.inode = tree.at(name).inode;
    entry.size = bytes.size();

    const uint64_t at = offset_of(image, bytes);
    ASSERT_LT(at, image.size());
    std::atomic<int32_t> keep_going{1};
    testsupport::read_watch_t watch(disk, at, at + bytes.size(), &keep_going);
    const std::string out = testsupport::scratch_dir("ntfs_stop_live");
    m.ctx.output_folder = const_cast<char *>(out.c_str());
    m.ctx.keep_going = &keep_going;
    snprintf(m.ctx.path, sizeof(m.ctx.path), "%s", name.c_str());
    EXPECT_EQ(DIR_COPY_STOPPED, ntfs_copy(m.disk, &m.part, &m.ctx, &entry));
    EXPECT_EQ(0u, watch.after_stop);
    EXPECT_TRUE(nothing_under(out));

    const uint64_t reads = watch.reads;
    EXPECT_EQ(DIR_COPY_STOPPED, ntfs_undelete_entry_to_file(&m.ctx, &entry));
    EXPECT_EQ(reads, watch.reads);
    EXPECT_TRUE(nothing_under(out));
    m.ctx.keep_going = nullptr;
}

} // namespace
