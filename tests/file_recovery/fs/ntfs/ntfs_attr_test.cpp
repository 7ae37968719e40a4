// Record helpers, the cluster bitmap and the name conversion of the NTFS sources.
#include <gtest/gtest.h>

#include "file_recovery/fs/ntfs/ntfs_undelete.h"

#include "ntfs_fixture.h"
#include "support/mem_disk.h"

using namespace ntfstest;

namespace {

// Each unpaired surrogate, high or low, becomes U+FFFD (EF BF BD), and an empty name stays empty.
TEST(NtfsNames, Utf16ToUtf8)
{
    struct case_t {
        std::u16string in;
        std::string out;
    };
    const case_t cases[] = {
        {u"readme.txt", "readme.txt"},
        {u"长文件名文档.txt", "长文件名文档.txt"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},              // a surrogate pair
        {std::u16string(1, 0xD800) + u"a", "\xEF\xBF\xBD" "a"}, // unpaired high surrogate
        {std::u16string(1, 0xDC00), "\xEF\xBF\xBD"},             // unpaired low surrogate
        {u"", ""},
    };
    for (const case_t &c : cases)
        EXPECT_EQ(ntfs_name_to_utf8(c.in.data(), c.in.size()), c.out);
}

// A round trip of two 3-byte characters and one 4-byte character. Then it rejects an overlong NUL,
// a lone continuation byte, an encoded surrogate, a truncated 3-byte sequence and a 5-byte form.
TEST(NtfsNames, Utf8ToUtf16)
{
    std::vector<ntfschar> out;
    ASSERT_TRUE(ntfs_utf8_to_name("数据\xF0\x9F\x98\x80", &out));
    EXPECT_EQ(ntfs_name_to_utf8(out.data(), out.size()), "数据\xF0\x9F\x98\x80");
    for (const char *bad : {"\xC0\x80", "\x80", "\xED\xA0\x80", "\xE6\x95", "\xF8\x88\x80\x80\x80"})
        EXPECT_FALSE(ntfs_utf8_to_name(bad, &out)) << bad;
}

// Mounts the undelete image without its MBR, so the volume starts at offset 0. vol is taken from
// m, which is declared first, and SetUp stops the test if no volume came up.
struct volume_fixture : ::testing::Test {
    mounted_t m{undelete_disk(false), 0};
    ntfs_volume *vol = m.volume();
    void SetUp() override { ASSERT_NE(vol, nullptr); }
};

TEST_F(volume_fixture, AttributeSearchOnARawRecord)
{
    // The root record is read raw: a folder has an index root but no data attribute, so nothing is
    // recoverable, and a null record gives -1.
    deleted_record_t *root = read_record(vol, FILE_root);
    ASSERT_NE(root, nullptr);
    MFT_RECORD *rec = reinterpret_cast<MFT_RECORD *>(root->record);
    EXPECT_TRUE(root->in_use);
    EXPECT_TRUE(root->directory);
    EXPECT_NE(ntfs_attr_first_of_type(AT_INDEX_ROOT, rec), nullptr);
    EXPECT_EQ(ntfs_attr_first_of_type(AT_DATA, rec), nullptr);
    EXPECT_EQ(ntfs_recoverable_percent(root, vol), 0) << "a folder has nothing to recover";
    EXPECT_EQ(ntfs_recoverable_percent(nullptr, vol), -1);
    free_deleted_record(root);

    // errno is cleared before each null call so EINVAL is known to come from that call.
    errno = 0;
    EXPECT_EQ(ntfs_attr_next_of_type(AT_DATA, nullptr), nullptr);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(ntfs_attr_first_of_type(AT_DATA, nullptr), nullptr);
    EXPECT_EQ(errno, EINVAL);

    ntfs_inode *ni = ntfs_inode_open(vol, FILE_root);
    ASSERT_NE(ni, nullptr);
    EXPECT_EQ(ntfs_index_root_of(ni), 4096u);
    ntfs_inode_close(ni);
}

// Returns the LCN of the first run of the record's first stream, or -1 when the record can't be
// read or the stream has no runlist. The EXPECT records the failure without stopping the caller.
int64_t first_cluster(ntfs_volume *vol, uint32_t number)
{
    deleted_record_t *r = read_record(vol, number);
    EXPECT_NE(r, nullptr);
    if (r == nullptr)
        return -1;
    const deleted_stream_t *st = DELETED_STREAM(r->streams.next);
    int64_t lcn = st->runlist != nullptr ? st->runlist[0].lcn : -1;
    free_deleted_record(r);
    return lcn;
}

// The first cluster of a deleted file is free, that of a live one in use; clusters past
// the volume read as in use.
TEST_F(volume_fixture, ClusterInUse)
{
    // The same file appears deleted as /d/frag.bin and live at the root. The deleted one comes
    // from the scan and the live one from walking the live tree.
    m.scan();
    std::map<std::string, file_entry_t *> deleted = entries_by_name(&m.found);
    ASSERT_TRUE(deleted.count("/d/frag.bin"));
    std::map<std::string, listed_t> live = walk_live_tree(m.disk, &m.part, &m.ctx);
    ASSERT_TRUE(live.count("/frag.bin"));

    int64_t gone = first_cluster(vol, deleted["/d/frag.bin"]->inode);
    int64_t kept = first_cluster(vol, live["/frag.bin"].inode);
    ASSERT_GT(gone, 0);
    ASSERT_GT(kept, 0);
    EXPECT_EQ(ntfs_cluster_in_use(vol, gone), 0);
    EXPECT_EQ(ntfs_cluster_in_use(vol, kept), 1);
    // Cluster 0 and clusters past the end read as in use, while a negative cluster or a null
    // volume gives -1.
    EXPECT_EQ(ntfs_cluster_in_use(vol, 0), 1);
    EXPECT_EQ(ntfs_cluster_in_use(vol, vol->nr_clusters + 100000), 1);
    EXPECT_EQ(ntfs_cluster_in_use(vol, -1), -1);
    EXPECT_EQ(ntfs_cluster_in_use(nullptr, 0), -1);
}

// The $Bitmap window belongs to the mount: after a remount over an image whose $Bitmap
// now marks a cluster free, the cluster reads free (not what the last window held).
TEST(NtfsBitmap, EachMountReadsItsOwnBitmap)
{
    // The image bytes are taken out of a memory disk so they can be edited and mounted again.
    disk_dev_t *source = undelete_disk(false);
    std::vector<uint8_t> image = testsupport::mem_disk_bytes(source);
    source->clean(source);
    int64_t kept;
    uint64_t bitmap_byte;
    {
        mounted_t m(testsupport::mem_disk_new(image), 0);
        ASSERT_EQ(m.open_result, 0);
        ntfs_volume *vol = m.volume();
        std::map<std::string, listed_t> live = walk_live_tree(m.disk, &m.part, &m.ctx);
        kept = first_cluster(vol, live["/frag.bin"].inode);
        ASSERT_GT(kept, 0);
        ASSERT_EQ(ntfs_cluster_in_use(vol, kept), 1);
        // Finds where the cluster's bit sits in $Bitmap. Byte at = kept / 8, its VCN = at >>
        // cluster_size_bits, and the on-disk byte = lcn * cluster_size + at % cluster_size. With
        // kept 100000 and 4096-byte clusters: at 12500, VCN 3, offset 212 in that cluster, bit 0.
        int64_t at = kept / 8;
        LCN lcn = ntfs_attr_vcn_to_lcn(vol->lcnbmp_na, at >> vol->cluster_size_bits);
        ASSERT_GE(lcn, 0);
        bitmap_byte = static_cast<uint64_t>(lcn) * vol->cluster_size + static_cast<uint64_t>(at % vol->cluster_size);
    }
    // Clears the cluster's bit in the image, then mounts a new disk over it; the cluster must now
    // read free.
    image[bitmap_byte] &= static_cast<uint8_t>(~(1u << (kept % 8)));
    mounted_t again(testsupport::mem_disk_new(image), 0);
    ASSERT_EQ(again.open_result, 0);
    EXPECT_EQ(ntfs_cluster_in_use(again.volume(), kept), 0);
}

} // namespace
