/*
 * Checks how the FAT code judges, describes and recovers a volume from its boot sector. It covers
 * test_FAT's acceptance rules and messages, the label and info set by set_FAT_info, the types and
 * size filled in by recover_FAT, the partition-type predicates and is_fat_directory. Boot sectors
 * come from bootsect::fat for a given cluster count and layout, and cases patch single bytes at
 * their standard FAT offsets. The fixture gives each test a zeroed in-memory disk and a fresh
 * partition record, and it clears the screen buffer first so that screen_text holds only what the
 * test's own calls wrote.
 */
#include "boot_sectors.h"

#include "file_recovery/disk/screen_buffer.h"
#include "file_recovery/fs/fat/fat.h"
#include "file_recovery/fs/fs_util.h"
#include "file_recovery/partition/fs_types.h"
#include "file_recovery/partition/part_list.h"
#include "file_recovery/partition/part_predicates.h"
#include "support/log_capture.h"
#include "support/mem_disk.h"
#include "support/table_records.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

using bootsect::fat_layout;
using testsupport::screen_text;

namespace {

// A zeroed 1 MiB disk: both FAT copies read equal, root directories read empty.
struct FatFixture : ::testing::Test {
    disk_dev_t *disk = testsupport::mem_disk_new(std::vector<uint8_t>(1 << 20));
    // Built for arch_none, so the Intel and Mac type bytes play no part in these tests; TearDown
    // releases it with free.
    part_rec_t *part = new_partition(&arch_none);
    // Screen messages are matched by content later, so output from an earlier test must not
    // remain.
    void SetUp() override { screen_buffer_reset(); }
    void TearDown() override
    {
        free(part);
        disk->clean(disk);
    }
};

// test_FAT picks the variant from the cluster count: 4084 clusters give FAT12, 4085 to 65524 give
// FAT16, and 65525 or more give FAT32; 0 means accepted.
TEST_F(FatFixture, ClusterCountDecidesTheVariant)
{
    struct {
        uint32_t clusters;
        fat_layout layout;
        int result;
        uint32_t type;
    } cases[] = {
        {4084, fat_layout::fat12_16, 0, UP_FAT12},
        {4085, fat_layout::fat12_16, 0, UP_FAT16},
        {65524, fat_layout::fat12_16, 0, UP_FAT16},
        // One more cluster makes it FAT32, whose rules a FAT16 layout breaks...
        {65525, fat_layout::fat12_16, 1, UP_UNK},
        // ...and one fewer makes a FAT32 layout FAT16, without a 16-bit FAT size.
        {65525, fat_layout::fat32, 0, UP_FAT32},
        {65524, fat_layout::fat32, 1, UP_UNK},
    };
    for (auto &c : cases) {
        auto bs = bootsect::fat(c.clusters, c.layout);
        // Reset before every case, so a type left by the previous accepted case cannot satisfy
        // this case's check.
        part->upart_type = UP_UNK;
        EXPECT_EQ(c.result, test_FAT(disk, bs.data(), part, 0)) << c.clusters;
        // A refused sector has no variant to compare; refused cases list UP_UNK only to fill the
        // table.
        if (c.result == 0) {
            EXPECT_EQ(c.type, part->upart_type) << c.clusters;
        }
    }
}

// Each case changes one field of an otherwise valid boot sector: a refused field returns 1, a
// warned field returns 0, and both cases may write a message to the screen.
TEST_F(FatFixture, BootSectorRulesAndTheirMessages)
{
    using mutate_t = std::function<void(std::vector<uint8_t> &)>;
    struct {
        const char *what;
        fat_layout layout;
        mutate_t mutate;
        int result;
        const char *screen; // expected in the screen buffer; "" = nothing written
    } cases[] = {
        {"valid FAT16", fat_layout::fat12_16, [](auto &) {}, 0, ""},
        {"0xEB jump without NOP", fat_layout::fat12_16, [](auto &b) { b[2] = 0x00; }, 1,
         "check_FAT: Bad jump in FAT partition"},
        {"0xE9 jump, anything after", fat_layout::fat12_16, [](auto &b) { b[0] = 0xE9, b[1] = 0x12, b[2] = 0x34; },
         0, ""},
        {"other first byte", fat_layout::fat12_16, [](auto &b) { b[0] = 0x00; }, 1, ""},
        {"no 0x55AA", fat_layout::fat12_16, [](auto &b) { b[510] = 0; }, 1, ""},
        {"three FATs", fat_layout::fat12_16, [](auto &b) { b[16] = 3; }, 1, ""},
        {"one FAT warns", fat_layout::fat12_16, [](auto &b) { b[16] = 1; }, 0, "check_FAT: Unusual, only one FAT"},
        {"3 sectors per cluster", fat_layout::fat12_16, [](auto &b) { b[13] = 3; }, 1,
         "check_FAT: Bad number of sectors per cluster"},
        {"sector size differs", fat_layout::fat12_16, [](auto &b) { bootsect::put16(b, 11, 1024); }, 1,
         "check_FAT: number of bytes per sector mismatches 1024 (FAT) != 512 (HD)"},
        {"media 0xF0 warns on FAT16", fat_layout::fat12_16, [](auto &b) { b[21] = 0xF0; }, 0,
         "check_FAT: Unusual media descriptor (0xf0!=0xf8)"},
        {"media 0xF1", fat_layout::fat12_16, [](auto &b) { b[21] = 0xF1; }, 1,
         "check_FAT: Bad media descriptor (0xf1!=0xf8)"},
        {"media 0xF7", fat_layout::fat12_16, [](auto &b) { b[21] = 0xF7; }, 1, "Bad media descriptor"},
        {"media 0xFF warns", fat_layout::fat12_16, [](auto &b) { b[21] = 0xFF; }, 0,
         "check_FAT: Unusual media descriptor (0xff!=0xf8)"},
        {"root entries not a multiple of 16", fat_layout::fat12_16, [](auto &b) { bootsect::put16(b, 17, 500); }, 1,
         "check_FAT: Bad number of entries in root dir"},
        {"FAT too small", fat_layout::fat12_16, [](auto &b) { bootsect::put16(b, 22, 50); }, 1,
         "check_FAT: Incorrect number of sectors per FAT"},
        {"valid FAT32", fat_layout::fat32, [](auto &) {}, 0, ""},
        {"FAT32 with a 16-bit total", fat_layout::fat32, [](auto &b) { bootsect::put16(b, 19, 1000); }, 1,
         "check_FAT: Incorrect size of partition"},
        {"FAT32 version 1.0 warns", fat_layout::fat32, [](auto &b) { b[43] = 1; }, 0,
         "check_FAT: Bad FAT32 version, should be 0.0"},
        {"FAT32 root cluster 1", fat_layout::fat32, [](auto &b) { bootsect::put32(b, 44, 1); }, 1,
         "Bad root_cluster"},
        {"FAT32 drive number 0x40 warns", fat_layout::fat32, [](auto &b) { b[64] = 0x40; }, 0,
         "Warning: Unusual drive number (0x40!=0x80)"},
        {"FAT32 media 0xF0 warns", fat_layout::fat32, [](auto &b) { b[21] = 0xF0; }, 0,
         "Unusual media descriptor (0xf0!=0xf8)"},
        {"heads differ from the disk", fat_layout::fat12_16, [](auto &b) { bootsect::put16(b, 26, 16); }, 0,
         "Warning: number of heads/cylinder mismatches 16 (FAT) != 255 (HD)"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        screen_buffer_reset();
        // 20000 clusters sit inside the FAT16 range and 70000 inside FAT32, so only the mutation
        // can change the result.
        auto bs = bootsect::fat(c.layout == fat_layout::fat32 ? 70000 : 20000, c.layout);
        c.mutate(bs);
        // With part_size 0 these sectors pass the size comparison, whereas the next test refuses a
        // sector larger than a set partition size.
        part->part_size = 0;
        EXPECT_EQ(c.result, test_FAT(disk, bs.data(), part, 0));
        // An empty expectation demands a blank screen; otherwise a substring is enough, so a case
        // may give just the tail of a message.
        if (c.screen[0] == '\0') {
            EXPECT_EQ("", screen_text());
        } else {
            EXPECT_NE(std::string::npos, screen_text().find(c.screen)) << screen_text();
        }
    }
}

TEST_F(FatFixture, BootSectorLargerThanThePartitionIsRefused)
{
    auto bs = bootsect::fat(20000, fat_layout::fat12_16);
    part->part_size = 512ull * 20000; // the sector describes 20545 sectors
    testsupport::LogCapture log;
    // The sizes appear in sectors, on the screen and in the log, with different prefixes in each.
    EXPECT_EQ(1, test_FAT(disk, bs.data(), part, 0));
    EXPECT_NE(std::string::npos, screen_text().find("Error: size boot_sector 20545 > partition 20000"));
    EXPECT_NE(std::string::npos, log.text().find("test_FAT size boot_sector 20545 > partition 20000"));
}

TEST_F(FatFixture, DifferingFatCopiesAreLoggedOnly)
{
    auto bs = bootsect::fat(20000, fat_layout::fat12_16);
    testsupport::mem_disk_bytes(disk)[512 * 1 + 7] = 0x42; // FAT 1 starts after 1 reserved sector
    testsupport::LogCapture log;
    // Unequal FAT copies still pass; the log line alone records the difference.
    EXPECT_EQ(0, test_FAT(disk, bs.data(), part, 0));
    EXPECT_NE(std::string::npos, log.text().find("FAT differs, FAT sectors=0-15/256\n"));
}

// The label is taken from the 11 bytes at 43 only when byte 38 is 0x29, with trailing spaces
// trimmed; a byte such as 0x80, ':' or '?' leaves it empty.
TEST_F(FatFixture, LabelRules)
{
    struct {
        const char *field; // 11 bytes at 43
        uint8_t signature; // byte 38
        const char *label;
    } cases[] = {
        {"TESTLABEL  ", 0x29, "TESTLABEL"},
        {"NO NAME    ", 0x29, "NO NAME"},
        {"TEST\x80LABEL ", 0x29, ""},
        {"TEST:LABEL ", 0x29, ""},
        {"WHAT?      ", 0x29, ""},
        {"TESTLABEL  ", 0x28, ""},
    };
    for (auto &c : cases) {
        auto bs = bootsect::fat(20000, fat_layout::fat12_16);
        bootsect::puts(bs, 43, c.field, 11);
        bs[38] = c.signature;
        // Set beforehand because the info string names the variant that upart_type already holds.
        part->upart_type = UP_FAT16;
        ASSERT_EQ(0, set_FAT_info(disk, bs.data(), part));
        EXPECT_STREQ(c.label, part->fs_label) << c.field;
        EXPECT_STREQ("FAT16, blocksize=512", part->info);
        EXPECT_EQ(512u, part->blocksize);
    }
    // The result is inverted: 0 means valid and 1 invalid, so a space passes while 0x1F and '|'
    // fail.
    EXPECT_EQ(0, is_valid_fat_label("ABC DEF"));
    EXPECT_EQ(1, is_valid_fat_label("A\x1f"));
    EXPECT_EQ(1, is_valid_fat_label("A|B"));
    // The '|' is the twelfth character, so it lies beyond the part that is checked.
    EXPECT_EQ(0, is_valid_fat_label("ABCDEFGHIJK|")); // only 11 characters are looked at
}

// For FAT32, a volume entry in the root cluster outranks the boot sector's label, and entries that
// cannot be that label are passed over.
TEST_F(FatFixture, Fat32LabelFromTheRootDirectoryThenTheBootSector)
{
    auto bs = bootsect::fat(70000, fat_layout::fat32);
    part->upart_type = UP_FAT32;
    // No volume entry in the (zeroed) root cluster: the boot sector's label.
    set_FAT_info(disk, bs.data(), part);
    EXPECT_STREQ("TESTLABEL", part->fs_label);
    // Root cluster 2 is the first data sector: 32 reserved + 2 x 600.
    auto &bytes = testsupport::mem_disk_bytes(disk);
    uint8_t *root = bytes.data() + 512 * (32 + 1200);
    memcpy(root, "DELETED    ", 11);
    // 0xE5 marks the entry deleted, so its 0x08 volume attribute does not make it the label.
    root[0] = 0xE5;
    root[11] = 0x08;
    memcpy(root + 32, "LONGNAMEPRT", 11);
    // 0x0F is the long-name attribute, so this entry is skipped too, leaving ROOTLABEL as the
    // third entry.
    root[32 + 11] = 0x0F;
    memcpy(root + 64, "ROOTLABEL  ", 11);
    root[64 + 11] = 0x08;
    set_FAT_info(disk, bs.data(), part);
    EXPECT_STREQ("ROOTLABEL", part->fs_label);
    EXPECT_STREQ("FAT32, blocksize=512", part->info);
}

// The EFI partition GUID is chosen only for the exact upper-case label EFI in the FAT32 label
// field at 71; lower case or a longer name gives basic data.
TEST_F(FatFixture, RecoverFillsTypeCodesAndTheEfiGuid)
{
    struct {
        const char *label;
        const guid_t *guid;
    } cases[] = {
        {"EFI        ", &GPT_ENT_TYPE_EFI},
        {"efi        ", &GPT_ENT_TYPE_BASIC_DATA},
        {"EFISYS     ", &GPT_ENT_TYPE_BASIC_DATA},
    };
    for (auto &c : cases) {
        auto bs = bootsect::fat(70000, fat_layout::fat32);
        bootsect::puts(bs, 71, c.label, 11);
        // Clears the fields from the previous recovery so that each case's types and size come
        // only from this boot sector.
        reset_partition(part, &arch_none);
        ASSERT_EQ(0, recover_FAT(disk, bs.data(), part, 0, 0)) << c.label;
        EXPECT_EQ(0, guid_compare(c.guid, &part->part_type_gpt)) << c.label;
        EXPECT_EQ(0x0Bu, part->part_type_i386);
        EXPECT_EQ(13u, part->part_type_mac);
        // 32 reserved sectors, two FATs of 600 sectors and 70000 one-sector clusters, each 512
        // bytes.
        EXPECT_EQ(512ull * (32 + 1200 + 70000), part->part_size);
        EXPECT_EQ(512u, part->sb_size);
    }
    auto fat12 = bootsect::fat(3000, fat_layout::fat12_16);
    reset_partition(part, &arch_none);
    ASSERT_EQ(0, recover_FAT(disk, fat12.data(), part, 0, 0));
    // Below 4085 clusters recover_FAT writes the FAT12 Intel type 0x01.
    EXPECT_EQ(0x01u, part->part_type_i386);
    auto fat16 = bootsect::fat(20000, fat_layout::fat12_16);
    reset_partition(part, &arch_none);
    ASSERT_EQ(0, recover_FAT(disk, fat16.data(), part, 0, 0));
    EXPECT_EQ(0x04u, part->part_type_i386); // 16-bit total
}

// The is_part_* predicates read a type byte only under its own table (the Intel byte under
// arch_i386, the Mac type under arch_mac), while is_fat16, is_fat and is_ntfs read upart_type.
TEST(FatPredicates, TableTypesAndRecognisedTypes)
{
    part_rec_t p{};
    auto with = [&](const part_table_t *arch, uint32_t i386, uint32_t mac, uint32_t upart) {
        reset_partition(&p, arch);
        p.part_type_i386 = i386;
        p.part_type_mac = mac;
        p.upart_type = upart;
        return &p;
    };
    EXPECT_EQ(1, is_part_fat12(with(&arch_i386, 0x11, 8, 0)));
    EXPECT_EQ(0, is_part_fat12(with(&arch_none, 0x01, 8, 0))); // type bytes count in Intel tables only
    EXPECT_EQ(1, is_part_fat16(with(&arch_i386, 0x1E, 8, 0)));
    EXPECT_EQ(1, is_part_fat32(with(&arch_mac, 0, 13, 0)));
    // Type 13 counts as FAT32 only in a Mac table.
    EXPECT_EQ(0, is_part_fat32(with(&arch_i386, 0, 13, 0)));
    EXPECT_EQ(1, is_fat16(with(&arch_none, 0, 8, UP_FAT16)));
    EXPECT_EQ(0, is_fat16(with(&arch_none, 0, 8, UP_FAT12)));
    EXPECT_EQ(1, is_fat(with(&arch_none, 0, 8, UP_FAT32)));
    EXPECT_EQ(1, is_part_ntfs(with(&arch_i386, 0x17, 8, 0)));
    EXPECT_EQ(1, is_ntfs(with(&arch_none, 0, 8, UP_NTFS)));
    // 0x07 in the Intel byte does not matter here: under arch_none, without UP_NTFS, the answer is
    // 0.
    EXPECT_EQ(0, is_ntfs(with(&arch_none, 0x07, 8, 0)));
}

// is_fat_directory wants "." then ".." as the first two entries, both with the directory bit;
// extra bits such as 0x20 or 0x02 are accepted.
TEST(FatDirectory, DotEntries)
{
    // Builds two 32-byte entries: "." at 0 with its attribute at 11, and ".." at 32 with its
    // attribute at 43.
    auto dir = [](const char *dot, uint8_t a1, const char *dotdot, uint8_t a2) {
        std::vector<uint8_t> b(64, 0);
        memcpy(b.data(), dot, 11);
        b[11] = a1;
        memcpy(b.data() + 32, dotdot, 11);
        b[43] = a2;
        return is_fat_directory(b.data());
    };
    EXPECT_EQ(1, dir(".          ", 0x10, "..         ", 0x10));
    EXPECT_EQ(1, dir(".          ", 0x30, "..         ", 0x12));
    EXPECT_EQ(0, dir(".          ", 0x20, "..         ", 0x10)); // not a directory
    EXPECT_EQ(0, dir(".          ", 0x10, "..         ", 0x0F)); // a long-name part
    // The names in swapped order are refused even with valid attributes.
    EXPECT_EQ(0, dir("..         ", 0x10, ".          ", 0x10));
}

} // namespace
