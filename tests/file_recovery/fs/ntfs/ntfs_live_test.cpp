// The live tree of a volume written by ntfs-3g: listed as it was written, and every file
// and stream copied out byte for byte, through the undelete copy (by record number) and
// through the context's own copy, on the volume alone and inside an MBR partition.
#include "ntfs_fixture.h"

#include "support/fixtures.h"
#include "support/mem_disk.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace ntfstest;

namespace {

// The parameter picks the layout: true reads the volume inside its MBR disk image at
// kMbrVolumeOffset, false reads the volume image alone at offset 0.
class NtfsLive : public ::testing::TestWithParam<bool> {};

TEST_P(NtfsLive, ListingMatchesWhatWasWrittenAndCopiesAreIdentical)
{
    const bool mbr = GetParam();
    disk_dev_t *disk = undelete_disk(mbr);
    // The image bytes before anything is opened; they are compared at the end to show that listing
    // and copying never write to the disk.
    const std::vector<uint8_t> before = testsupport::mem_disk_bytes(disk);
    part_rec_t part = ntfs_partition(disk, mbr ? kMbrVolumeOffset : 0);
    dir_ctx_t ctx{};
    ASSERT_EQ(ntfs_dir_open(disk, &part, &ctx, 0), 0);
    // A live NTFS context must start its listing at record 5, the root folder, and have no
    // copy-to-memory hook.
    EXPECT_EQ(ctx.start_inode, 5u);
    EXPECT_EQ(ctx.list_flags, 0x10u);
    EXPECT_EQ(ctx.fs_kind, 2);
    EXPECT_EQ(ctx.copy_to_memory, nullptr);

    std::map<std::string, listed_t> tree = walk_live_tree(disk, &part, &ctx);
    const auto files = undelete_files();
    const auto deleted = undelete_deleted();

    // Folders, the folder's own stream, system files and deleted files.
    ASSERT_TRUE(tree.count("/a"));
    // Folders are listed with mode 0x416D, and a folder's named stream ("/a:note") as a file entry
    // with status 4.
    EXPECT_EQ(tree["/a"].mode, 0x416Du);
    EXPECT_EQ(tree["/a/b"].mode, 0x416Du);
    EXPECT_EQ(tree["/a:note"].status, 4u);
    EXPECT_EQ(tree["/a:note"].mode, 0x8124u);
    EXPECT_TRUE(tree.count("/$dollar.txt")) << "a user file whose name starts with '$'";
    for (const char *system : {"/$MFT", "/$Bitmap", "/$MFTMirr", "/$Volume"})
        EXPECT_FALSE(tree.count(system)) << system;
    for (const std::string &gone : deleted)
        EXPECT_FALSE(tree.count(gone)) << gone;

    const std::string out = testsupport::scratch_dir(std::string("ntfs_live_") + (mbr ? "mbr" : "volume"));
    int n = 0;
    // Every file that was written and not deleted must be listed with its size and copied three
    // ways: undelete copy, preview and the context's own copy.
    for (const auto &[path, bytes] : files) {
        if (deleted.count(path))
            continue;
        SCOPED_TRACE(path);
        ASSERT_TRUE(tree.count(path));
        const listed_t &l = tree[path];
        EXPECT_EQ(l.size, bytes.size());
        EXPECT_EQ(l.mode, 0x8124u);
        // Status 4 marks a named stream and 0 a plain file, so "/streams.txt:meta" expects 4 and
        // "/small.txt" expects 0.
        EXPECT_EQ(l.status, path.find(':') != std::string::npos ? 4u : 0u);

        file_entry_t entry{};
        entry.name = const_cast<char *>(path.c_str());
        entry.inode = l.inode;
        entry.size = l.size;

        // The undelete copy of a live record (the export's road), one folder per file.
        std::string folder = out + "/u" + std::to_string(n);
        // Each file gets folders of its own (u0, c0, u1, …), so one copy's output can't be
        // mistaken for another's.
        ctx.output_folder = const_cast<char *>(folder.c_str());
        ASSERT_EQ(ntfs_undelete_entry_to_file(&ctx, &entry), 0);
        // The undelete copy writes only the leaf name with ':' turned into '_', so
        // "/streams.txt:meta" lands at folder + "/streams.txt_meta".
        std::string leaf = path.substr(path.rfind('/') + 1);
        for (char &c : leaf)
            c = c == ':' ? '_' : c;
        EXPECT_TRUE(testsupport::read_file(folder + "/" + leaf) == bytes);

        // The preview of the same entry.
        std::vector<uint8_t> buffer(bytes.size());
        ASSERT_EQ(ntfs_undelete_entry_to_buffer(&ctx, &entry, buffer.data(), buffer.size()), 0);
        EXPECT_TRUE(buffer == bytes);

        // The context's own copy: path names the file (and stream).
        folder = out + "/c" + std::to_string(n);
        ctx.output_folder = const_cast<char *>(folder.c_str());
        // ntfs_copy takes the file and stream from ctx.path, not from the entry's name, and keeps
        // the whole path under the folder with only its last ':' changed.
        snprintf(ctx.path, sizeof(ctx.path), "%s", path.c_str());
        ASSERT_EQ(ntfs_copy(disk, &part, &ctx, &entry), 0);
        std::string copied = folder + path;
        size_t colon = copied.rfind(':');
        if (colon != std::string::npos)
            copied[colon] = '_';
        EXPECT_TRUE(testsupport::read_file(copied) == bytes);
        n++;
    }
    // Nothing listed that wasn't written.
    for (const auto &[path, l] : tree) {
        // Only regular-file entries (mode 0x8124) are checked against what was written; folders
        // have no bytes in the file map.
        if (l.mode == 0x8124u) {
            EXPECT_TRUE(files.count(path)) << path;
        }
    }

    ntfs_dir_close(&ctx);
    // Closing releases the volume, so the context no longer yields one.
    EXPECT_EQ(ntfs_volume_of_ctx(&ctx), nullptr);
    EXPECT_TRUE(testsupport::mem_disk_bytes(disk) == before) << "the image must not change";
    disk->clean(disk);
}

// The name generator gives the two instances readable names instead of their parameter values.
INSTANTIATE_TEST_SUITE_P(Layouts, NtfsLive, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "InMbrPartition" : "VolumeAlone"; });

TEST(NtfsLiveBase, ListsTheBaseFixtureTree)
{
    mounted_t m(base_disk(), 0);
    ASSERT_EQ(m.open_result, 0);
    std::map<std::string, listed_t> tree = walk_live_tree(m.disk, &m.part, &m.ctx);
    const auto deleted = base_deleted();
    for (const auto &[path, bytes] : base_files()) {
        SCOPED_TRACE(path);
        if (deleted.count(path)) {
            EXPECT_FALSE(tree.count(path));
            continue;
        }
        ASSERT_TRUE(tree.count(path));
        EXPECT_EQ(tree[path].size, bytes.size());
    }
    // The loop above only checks paths in base_files, so this folder's absence from the live
    // listing is checked by name.
    EXPECT_FALSE(tree.count("/OldFolder"));
}

TEST(NtfsLiveBase, CopyReportsMissingStreamAndRecord)
{
    mounted_t m(base_disk(), 0);
    ASSERT_EQ(m.open_result, 0);
    std::map<std::string, listed_t> tree = walk_live_tree(m.disk, &m.part, &m.ctx);
    std::string out = testsupport::scratch_dir("ntfs_copy_errors");
    m.ctx.output_folder = const_cast<char *>(out.c_str());
    file_entry_t entry{};
    entry.inode = tree["/readme.txt"].inode;
    snprintf(m.ctx.path, sizeof(m.ctx.path), "/readme.txt:nosuchstream");
    // A stream the file lacks gives -3 and a record number beyond the table gives -1 from
    // ntfs_copy; the undelete copy reports both cases as -2.
    EXPECT_EQ(ntfs_copy(m.disk, &m.part, &m.ctx, &entry), -3);
    entry.inode = 0xFFFFFF;
    snprintf(m.ctx.path, sizeof(m.ctx.path), "/readme.txt");
    EXPECT_EQ(ntfs_copy(m.disk, &m.part, &m.ctx, &entry), -1);
    EXPECT_EQ(ntfs_undelete_to_file(&m.ctx, 0xFFFFFF, nullptr), -2);
    EXPECT_EQ(ntfs_undelete_to_file(&m.ctx, tree["/readme.txt"].inode, "nosuchstream"), -2);
}

} // namespace
