// Opening a partition by its file system, and what the collection reports when that
// fails.
#include "file_recovery/disk/screen_buffer.h"
#include "file_recovery/fs/exfat_dir.h"
#include "file_recovery/fs/fat_dir.h"
#include "listing_support.h"
#include "support/fixtures.h"
#include "support/mem_disk.h"

#include <gtest/gtest.h>

namespace {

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
    // The failing rows need no more than the volume's first sectors.
    auto head = listing::read_image("fat16");
    head.resize(65536);
    for (auto &r : rows) {
        SCOPED_TRACE(std::string(r.image) + " as type " + std::to_string(r.upart_type));
        screen_buffer_reset();
        auto w = r.result == 0 ? listing::walk_fixture(r.image, r.upart_type, 3)
                               : listing::walk_disk(testsupport::mem_disk_new(head), r.upart_type, 3);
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

} // namespace
