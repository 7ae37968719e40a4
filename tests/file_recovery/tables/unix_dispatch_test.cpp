// The Intel and GPT tables hand each partition to the recogniser its type code or
// type GUID promises: disks made by sfdisk and sgdisk holding the Linux and Apple
// volumes of the recogniser fixtures (tests/fixtures/make/61-unix-partitioned.sh).
#include "file_recovery/partition/fs_types.h"
#include "file_recovery/partition/part_list.h"
#include "file_recovery/tables/part_tables.h"
#include "support/fixtures.h"
#include "support/log_capture.h"
#include "support/mem_disk.h"
#include "support/test_disks.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

struct Expected {
    uint32_t type;
    const char *info;
    const char *label;
};

// First sector of each partition by the volume the fixture script put there.
std::map<std::string, uint64_t> partition_starts(const std::string &name)
{
    std::map<std::string, uint64_t> starts;
    std::ifstream in(testsupport::fixture_path("images/" + name + ".manifest"));
    std::string kind, volume;
    uint32_t number;
    uint64_t first, sectors;
    while (in >> kind >> number >> first >> sectors >> volume)
        starts[volume] = first;
    return starts;
}

void expect_listed(const std::string &image, const part_table_t *arch, const std::map<std::string, Expected> &want)
{
    disk_dev_t *disk = testsupport::file_disk_new(testsupport::fixture_image_file(image));
    ASSERT_NE(nullptr, disk) << image;
    detect_partition_table(disk);
    ASSERT_EQ(arch, disk->arch) << image;
    screen_buffer_reset();
    part_node_t *list = arch->read_part(disk, 0, 0);
    const std::map<std::string, uint64_t> starts = partition_starts(image);
    for (const auto &[volume, e] : want) {
        const part_rec_t *found = nullptr;
        for (const part_node_t *n = list; n != nullptr; n = n->next)
            if (n->part->part_offset == starts.at(volume) * 512)
                found = n->part;
        ASSERT_NE(nullptr, found) << image << " " << volume;
        EXPECT_EQ(e.type, found->upart_type) << volume;
        EXPECT_STREQ(e.info, found->info) << volume;
        EXPECT_STREQ(e.label, found->fs_label) << volume;
    }
    free_partition_list(list);
    disk->clean(disk);
}

TEST(UnixDispatch, IntelTypeCodesReachTheirRecognisers)
{
    testsupport::LogCapture log;
    set_log_mask(LOG_MASK_INITIAL);
    expect_listed("unix-mbr", &arch_i386,
                  {{"ext4-4k", {UP_EXT4, "ext4 blocksize=4096 Large_file Sparse_SB", "EXT4VOL"}},
                   {"swap-4096", {UP_LINSWAP2, "SWAP2 version 1, pagesize=4096", ""}},
                   {"lvm2", {UP_LVM2, "LVM2", ""}},
                   {"md-12", {UP_MD1, "md 1.x L.Endian Raid 1 - Array Slot : 1 (0, 1)", "fixture:md"}},
                   {"empty", {UP_UNK, "", ""}}});
    // The empty Linux partition says what was looked for.
    EXPECT_NE(std::string::npos, testsupport::screen_text().find("No ext2, JFS, Reiser, cramfs or XFS marker"))
        << testsupport::screen_text();
    EXPECT_NE(std::string::npos, log.text().find("check_part_i386 failed for partition type 83\n")) << log.text();
}

TEST(UnixDispatch, GptTypeGuidsReachTheirRecognisers)
{
    // The MD 1.0 member keeps its superblock at the partition's end.
    expect_listed("unix-gpt", &arch_gpt,
                  {{"md-10", {UP_MD1, "md 1.x L.Endian Raid 1 - Array Slot : 1 (0, 1)", "fixture:md"}},
                   {"lvm2", {UP_LVM2, "LVM2", ""}},
                   {"hfs", {UP_HFS, "HFS blocksize=512", "HFSVOL"}}});
}

// A FreeBSD slice whose nested disklabel fdisk wrote: the Intel table's 0xA5 row reads
// it as an 8-slot label.
TEST(UnixDispatch, AFreeBsdSliceHoldsItsDisklabel)
{
    expect_listed("unix-bsd", &arch_i386, {{"bsd-label", {UP_FREEBSD, "", ""}}});
}

} // namespace
