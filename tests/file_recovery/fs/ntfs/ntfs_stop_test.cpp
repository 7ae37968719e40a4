// A stop during the copy of an NTFS file, on each road (a deleted record's runs, a live
// record through the library, the context's own copy): no part of the file is read
// after it, and nothing of the file stays under any name.
#include "ntfs_fixture.h"

#include "support/fixtures.h"
#include "support/mem_disk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

using namespace ntfstest;

namespace {

// The disk's reads, watched: the flag drops during the first read that touches the
// file's bytes; reads that touch them after that are counted.
struct watch_t {
    int32_t (*inner)(disk_dev_t *, void *, uint32_t, uint64_t);
    uint64_t from = 0, to = 0;
    std::atomic<int32_t> keep_going{1};
    uint64_t in_file = 0, after_stop = 0;
};
watch_t *g_watch;

int32_t watched_pread(disk_dev_t *disk, void *buffer, uint32_t count, uint64_t offset)
{
    const bool in_file = offset < g_watch->to && g_watch->from < offset + count;
    if (in_file && g_watch->keep_going.load() == 0)
        g_watch->after_stop++;
    const int32_t got = g_watch->inner(disk, buffer, count, offset);
    if (in_file) {
        g_watch->in_file++;
        g_watch->keep_going.store(0);
    }
    return got;
}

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

    watch_t watch;
    watch.from = offset_of(image, bytes);
    ASSERT_LT(watch.from, image.size());
    watch.to = watch.from + bytes.size();
    watch.inner = disk->pread;
    g_watch = &watch;
    disk->pread = watched_pread;
    const std::string out = testsupport::scratch_dir("ntfs_stop_deleted");
    m.ctx.output_folder = const_cast<char *>(out.c_str());
    m.ctx.keep_going = &watch.keep_going;
    EXPECT_EQ(DIR_COPY_STOPPED, ntfs_undelete_entry_to_file(&m.ctx, listed.at("/very large.bin")));
    disk->pread = watch.inner;
    m.ctx.keep_going = nullptr;
    EXPECT_EQ(1u, watch.in_file);
    EXPECT_EQ(0u, watch.after_stop);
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

    watch_t watch;
    watch.from = offset_of(image, bytes);
    ASSERT_LT(watch.from, image.size());
    watch.to = watch.from + bytes.size();
    watch.inner = disk->pread;
    g_watch = &watch;
    disk->pread = watched_pread;
    const std::string out = testsupport::scratch_dir("ntfs_stop_live");
    m.ctx.output_folder = const_cast<char *>(out.c_str());
    m.ctx.keep_going = &watch.keep_going;
    snprintf(m.ctx.path, sizeof(m.ctx.path), "%s", name.c_str());
    EXPECT_EQ(DIR_COPY_STOPPED, ntfs_copy(m.disk, &m.part, &m.ctx, &entry));
    EXPECT_EQ(0u, watch.after_stop);
    EXPECT_TRUE(nothing_under(out));

    const uint64_t reads = watch.in_file;
    EXPECT_EQ(DIR_COPY_STOPPED, ntfs_undelete_entry_to_file(&m.ctx, &entry));
    EXPECT_EQ(reads, watch.in_file);
    EXPECT_TRUE(nothing_under(out));
    disk->pread = watch.inner;
    m.ctx.keep_going = nullptr;
}

} // namespace
