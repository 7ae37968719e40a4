// Opening a partition by its file system, and what the collection reports when that
// fails.
#include "file_recovery/disk/screen_buffer.h"
#include "file_recovery/fs/exfat/exfat_internal.h"
#include "file_recovery/fs/fat/fat_internal.h"
#include "listing_support.h"
#include "support/fixtures.h"
#include "support/mem_disk.h"
#include "support/table_records.h"

#include <gtest/gtest.h>

namespace {

// The first 4 MiB of a fixture: its tables and its first folders and files, enough to
// open it and list something (a memory disk reads zeros past its end).
disk_dev_t *image_head(const char *image)
{
    return testsupport::mem_disk_new(listing::read_image(image, 4u << 20));
}

TEST(DirOpen, TheRecognisedFileSystemChoosesTheReader)
{
    struct {
        const char *image;
        uint32_t upart_type;
        int result;
        dir_read_fn reader;
        uint32_t list_flags;
        const char *message;
    } rows[] = {
        {"exfat", 4, 0, exfat_dir, LIST_FLAG_DELETED, ""},
        {"fat12", 9, 0, fat_dir, LIST_FLAG_DELETED | LIST_FLAG_FAT12, ""},
        {"fat16", 10, 0, fat_dir, LIST_FLAG_DELETED | LIST_FLAG_FAT16, ""},
        {"fat32", 11, 0, fat_dir, LIST_FLAG_DELETED, ""},
        {"fat16", 4, -1, nullptr, 0, "Can't open filesystem. Filesystem seems damaged."},
        {"fat16", 5, -2, nullptr, 0, "Support for this filesystem hasn't been enable during compilation."},
        {"fat16", 7, -2, nullptr, 0, "Support for this filesystem hasn't been enable during compilation."},
        {"fat16", 35, -2, nullptr, 0, "Support for this filesystem hasn't been enable during compilation."},
        {"fat16", 37, -2, nullptr, 0, "Support for this filesystem hasn't been enable during compilation."},
        {"fat16", 0, -3, nullptr, 0, "Support for this filesystem hasn't been implemented."},
        {"fat16", 16, -3, nullptr, 0, "Support for this filesystem hasn't been implemented."},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(std::string(r.image) + " as type " + std::to_string(r.upart_type));
        screen_buffer_reset();
        auto w = listing::walk_disk(image_head(r.image), r.upart_type, 3);
        EXPECT_EQ(r.result, w->open_result);
        EXPECT_STREQ(r.message, screen_buffer_line(0));
        if (r.result != 0)
            continue;
        EXPECT_EQ(r.reader, w->ctx.read_dir);
        EXPECT_EQ(r.list_flags, w->ctx.list_flags);
        EXPECT_STREQ("/", w->ctx.path);
        EXPECT_EQ(0u, w->ctx.start_inode);
        EXPECT_EQ(1, w->ctx.fs_kind);
        EXPECT_EQ(3, w->ctx.recovery_mode); // the caller's choice survives the open
        EXPECT_FALSE(w->entries().empty());
    }
}

TEST(DirOpen, TypeCodesDecideOnlyWhenNoFileSystemWasRecognised)
{
    struct {
        const char *image;
        uint32_t upart_type;
        const part_table_t *table;
        uint32_t type_code;
        int result;
        dir_read_fn reader;
        bool lists;
    } rows[] = {
        // A FAT32 type byte left on a volume now holding exFAT: the volume decides.
        {"exfat", 4, &arch_i386, 0x0C, 0, exfat_dir, true},
        {"fat16", 10, &arch_i386, 0x07, 0, fat_dir, true},
        // Nothing recognised: the type byte chooses. The FAT reader goes by the
        // recognised FAT type, so a FAT32 root is not found without it.
        {"fat16", 0, &arch_i386, 0x06, 0, fat_dir, true},
        {"fat32", 0, &arch_mac, 13, 0, fat_dir, false},
        {"exfat", 0, &arch_i386, 0x07, 0, exfat_dir, true}, // not NTFS, so exFAT
        {"fat16", 0, &arch_i386, 0x83, -2, nullptr, false},
        {"fat16", 0, &arch_sun, 0x83, -2, nullptr, false},
        {"fat16", 0, &arch_gpt, 0x83, -3, nullptr, false},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(std::string(r.image) + " type " + std::to_string(r.upart_type) + " code " +
                     std::to_string(r.type_code));
        auto w = listing::walk_disk(image_head(r.image), r.upart_type, 3, r.table, r.type_code);
        EXPECT_EQ(r.result, w->open_result);
        if (r.result == 0) {
            EXPECT_EQ(r.reader, w->ctx.read_dir);
        }
        EXPECT_EQ(r.lists, !w->entries().empty());
    }
}

} // namespace
