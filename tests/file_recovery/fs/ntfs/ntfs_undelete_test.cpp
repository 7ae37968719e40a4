// The undelete scan over volumes where ntfs-3g wrote and then deleted files: each
// deleted file is listed with its folder path, and its export and its preview are the
// bytes that were written.
#include "ntfs_fixture.h"

#include "file_recovery/disk/run_control.h"
#include "support/fixtures.h"
#include "support/mem_disk.h"

#include <gtest/gtest.h>


using namespace ntfstest;

namespace {

// Every expected file is listed with its size; its export and preview equal `bytes`.
void expect_recovered(mounted_t &m, const std::map<std::string, std::vector<uint8_t>> &files,
                      const std::set<std::string> &expected, const std::string &out)
{
    std::map<std::string, file_entry_t *> listed = entries_by_name(&m.found);
    int n = 0;
    for (const std::string &path : expected) {
        SCOPED_TRACE(path);
        const std::vector<uint8_t> &bytes = files.at(path);
        auto it = listed.find(path);
        ASSERT_NE(it, listed.end());
        file_entry_t *e = it->second;
        EXPECT_EQ(e->size, bytes.size());
        EXPECT_EQ(e->mode, 0x8124u);

        std::string folder = out + "/" + std::to_string(n++);
        m.ctx.output_folder = const_cast<char *>(folder.c_str());
        ASSERT_EQ(ntfs_undelete_entry_to_file(&m.ctx, e), 0);
        std::string leaf = path.substr(path.rfind('/') + 1);
        for (char &c : leaf)
            c = c == ':' ? '_' : c;
        // Cut to the data size: a 5000-byte file on 4096-byte clusters is 5000 bytes.
        EXPECT_TRUE(testsupport::read_file(folder + "/" + leaf) == bytes);

        std::vector<uint8_t> buffer(e->size);
        ASSERT_EQ(ntfs_undelete_entry_to_buffer(&m.ctx, e, buffer.data(), buffer.size()), 0);
        EXPECT_TRUE(buffer == bytes);
    }
}

class NtfsUndelete : public ::testing::TestWithParam<bool> {};

TEST_P(NtfsUndelete, ScanListsDeletedFilesWithPathsAndRecoversThem)
{
    const bool mbr = GetParam();
    mounted_t m(undelete_disk(mbr), mbr ? kMbrVolumeOffset : 0);
    ASSERT_EQ(m.open_result, 0);
    const std::vector<uint8_t> before = testsupport::mem_disk_bytes(m.disk);
    int added = ntfs_scan_deleted(m.volume(), &m.found, nullptr);

    // A compressed stream isn't recovered from its runs, so it isn't listed.
    std::set<std::string> expected = undelete_deleted();
    expected.erase("/packed/comp_del.txt");
    std::set<std::string> names;
    for (const auto &[name, e] : entries_by_name(&m.found))
        names.insert(name);
    // Each at its path from the root, the files in the root too.
    EXPECT_EQ(names, expected);
    EXPECT_EQ(added, static_cast<int>(expected.size()));

    expect_recovered(m, undelete_files(), expected,
                     testsupport::scratch_dir(std::string("ntfs_undelete_") + (mbr ? "mbr" : "volume")));
    EXPECT_TRUE(testsupport::mem_disk_bytes(m.disk) == before) << "the image must not change";
}

INSTANTIATE_TEST_SUITE_P(Layouts, NtfsUndelete, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "InMbrPartition" : "VolumeAlone"; });

TEST(NtfsUndeleteBase, DeletedFilesOfTheBaseFixtureAndOfADeletedFolder)
{
    mounted_t m(base_disk(), 0);
    ASSERT_GE(ntfs_scan_deleted(m.volume(), &m.found, nullptr), 3);
    // OldFolder itself was deleted: its record still names it, so the path holds.
    expect_recovered(m, base_files(), base_deleted(), testsupport::scratch_dir("ntfs_undelete_base"));
}

// The preview of one stream of a record with two never leaves the buffer it is given,
// whatever its size, and holds that stream only.
TEST(NtfsUndeletePreview, OneStreamIntoABufferOfAnySize)
{
    mounted_t m(undelete_disk(false), 0);
    ntfs_scan_deleted(m.volume(), &m.found, nullptr);
    const auto files = undelete_files();
    std::map<std::string, file_entry_t *> listed = entries_by_name(&m.found);
    for (const char *path : {"/d/streams.txt", "/d/streams.txt:meta", "/d/frag.bin", "/d/small.txt"}) {
        const std::vector<uint8_t> &bytes = files.at(path);
        ASSERT_TRUE(listed.count(path)) << path;
        for (size_t size : {size_t(0), size_t(1), size_t(100), size_t(4097), bytes.size(), bytes.size() + 1000}) {
            SCOPED_TRACE(std::string(path) + " buffer " + std::to_string(size));
            const size_t guard = 64;
            std::vector<uint8_t> buffer(size + guard, 0xA5);
            EXPECT_EQ(ntfs_undelete_entry_to_buffer(&m.ctx, listed[path], buffer.data(), size), 0);
            size_t n = size < bytes.size() ? size : bytes.size();
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + static_cast<long>(n), buffer.begin()));
            for (size_t i = n; i < size + guard; i++)
                ASSERT_EQ(buffer[i], 0xA5) << "byte " << i << " written past the stream or the buffer";
        }
    }
}

TEST(NtfsUndeleteScan, StopEndsTheScan)
{
    mounted_t m(undelete_disk(false), 0);
    const std::atomic<int32_t> stop{RUN_CONTROL_STOP};
    EXPECT_EQ(ntfs_scan_deleted(m.volume(), &m.found, &stop), 0);
    EXPECT_TRUE(list_is_empty(&m.found));
    EXPECT_EQ(ntfs_scan_deleted(nullptr, &m.found, nullptr), -1);
}

// The scan thread's road in recovery mode 3: the scan, then the whole live tree collected
// by the folder walk, which opens the partition again through the dispatch and keeps
// the same mount.
TEST(NtfsUndeleteScan, ModeThreeCollectsDeletedAndLiveFilesOnOneMount)
{
    mounted_t m(undelete_disk(true), kMbrVolumeOffset);
    ASSERT_EQ(m.open_result, 0);
    struct _ntfs_volume *vol = m.volume();
    m.ctx.result_list = &m.found;
    m.ctx.recovery_mode = 3;
    ASSERT_GT(ntfs_scan_deleted(vol, &m.found, nullptr), 0);
    ASSERT_EQ(dir_open_and_collect(m.disk, &m.part, &m.ctx), 0);
    EXPECT_EQ(m.volume(), vol);
    // The walk collects names made safe ("/streams.txt_meta", status 4); the scan keeps
    // its own. Every entry's preview is the stream it stands for.
    std::map<std::string, file_entry_t *> listed = entries_by_name(&m.found);
    const auto files = undelete_files();
    const std::pair<const char *, const char *> cases[] = {
        {"/rootdel.txt", "/rootdel.txt"},
        {"/d/streams.txt:meta", "/d/streams.txt:meta"},
        {"/frag.bin", "/frag.bin"},
        {"/a/b/x.txt", "/a/b/x.txt"},
        {"/streams.txt", "/streams.txt"},
        {"/streams.txt_meta", "/streams.txt:meta"},
        {"/a_note", "/a:note"},
        {"/packed/comp.txt", "/packed/comp.txt"},
        {"/中文文件名.txt", "/中文文件名.txt"},
    };
    for (const auto &[name, source] : cases) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(listed.count(name));
        const std::vector<uint8_t> &bytes = files.at(source);
        std::vector<uint8_t> buffer(listed[name]->size);
        EXPECT_EQ(ntfs_undelete_entry_to_buffer(&m.ctx, listed[name], buffer.data(), buffer.size()), 0);
        EXPECT_TRUE(buffer == bytes);
    }
}

// A deleted record whose unnamed stream is compressed and whose named stream is not (a
// downloaded file's zone note beside it, say) lists the named stream alone: the other's
// clusters hold compressed data, and its copy would pass for the file.
TEST(NtfsUndeleteScan, ACompressedStreamBesideAReadableOneIsNotListed)
{
    disk_dev_t *plain = undelete_disk(false);
    std::vector<uint8_t> image = testsupport::mem_disk_bytes(plain);
    uint32_t number = 0;
    {
        mounted_t m(plain, 0);
        ntfs_scan_deleted(m.volume(), &m.found, nullptr);
        std::map<std::string, file_entry_t *> listed = entries_by_name(&m.found);
        ASSERT_TRUE(listed.count("/d/streams.txt") && listed.count("/d/streams.txt:meta"));
        number = listed["/d/streams.txt"]->inode;
    }
    const record_ref_t ref = find_record(image, 0, number);
    std::vector<uint8_t> record = read_fixed_record(image, ref);
    const uint32_t data = attribute_offset(record, 0x80);
    ASSERT_GT(data, 0u);
    ASSERT_LT(data, record.size());
    ASSERT_EQ(0, record[data + 9]) << "the first $DATA is the unnamed one";
    record[data + 12] |= 0x01; // compressed
    write_fixed_record(image, ref, record);

    mounted_t m(testsupport::mem_disk_new(image), 0);
    ASSERT_EQ(m.open_result, 0);
    ntfs_scan_deleted(m.volume(), &m.found, nullptr);
    std::set<std::string> expected = undelete_deleted();
    expected.erase("/packed/comp_del.txt");
    expected.erase("/d/streams.txt");
    std::set<std::string> names;
    for (const auto &[name, e] : entries_by_name(&m.found))
        names.insert(name);
    EXPECT_EQ(expected, names);
    expect_recovered(m, undelete_files(), {"/d/streams.txt:meta"},
                     testsupport::scratch_dir("ntfs_undelete_compressed_beside"));
}

// Exporting a record writes every stream of it when no stream is named.
TEST(NtfsUndeleteScan, RecordExportWritesEveryStream)
{
    mounted_t m(undelete_disk(false), 0);
    ntfs_scan_deleted(m.volume(), &m.found, nullptr);
    std::map<std::string, file_entry_t *> listed = entries_by_name(&m.found);
    ASSERT_TRUE(listed.count("/d/streams.txt"));
    std::string out = testsupport::scratch_dir("ntfs_undelete_all_streams");
    m.ctx.output_folder = const_cast<char *>(out.c_str());
    ASSERT_EQ(ntfs_undelete_to_file(&m.ctx, listed["/d/streams.txt"]->inode, nullptr), 0);
    const auto files = undelete_files();
    EXPECT_TRUE(testsupport::read_file(out + "/streams.txt") == files.at("/d/streams.txt"));
    EXPECT_TRUE(testsupport::read_file(out + "/streams.txt_meta") == files.at("/d/streams.txt:meta"));
    // A second export never replaces the first.
    ASSERT_EQ(ntfs_undelete_to_file(&m.ctx, listed["/d/streams.txt"]->inode, ""), 0);
    EXPECT_TRUE(testsupport::read_file(out + "/streams (1).txt") == files.at("/d/streams.txt"));
}

} // namespace
