// The disk-image, backup-image, file-system-structure and shortcut modules' header
// checks on real images (mkfs, qemu-img, xorriso) and hand-built heads, their block
// and final checks, and their renames in a scratch folder.
#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/formats/disk_images.h"
#include "file_recovery/formats/format_modules.h"
#include "formats_test_util.h"
#include "support/format_harness.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <string>

using namespace fmttest;

namespace {

using outcome_t = testsupport::header_outcome_t;

outcome_t run(header_check_t hc, const bytes_t &head, const carved_file_t *in_progress = nullptr,
              uint32_t detection = 0, uint32_t blocksize = 512)
{
    return testsupport::run_header_check(hc, head, in_progress, detection, blocksize);
}

bytes_t sized(bytes_t b, size_t n)
{
    b.resize(n, 0);
    return b;
}

bytes_t slice(const bytes_t &b, size_t at, size_t n)
{
    return bytes_t(b.begin() + long(at), b.begin() + long(at + n));
}

// --- ext and FAT structures from real images ---------------------------------------

TEST(FileSystemStructures, ExtImagesSuperblocksAndDirectories)
{
    const bytes_t ext2 = archive("ext2.img");
    // The file system from its start: its blocks times 1 KiB.
    const outcome_t fs = run(header_check_ext2_fs, ext2);
    ASSERT_TRUE(fs.accepted);
    EXPECT_EQ("ext", fs.extension);
    EXPECT_EQ(ext2.size(), fs.expected_size);
    EXPECT_EQ(archive("ext4.img").size(), run(header_check_ext2_fs, archive("ext4.img")).expected_size);
    // The same file system again while it is in progress starts nothing; another one does.
    Record cur;
    cur.of(&format_ext2_fs);
    cur->expected_size = ext2.size();
    EXPECT_FALSE(run(header_check_ext2_fs, ext2, cur.f).accepted);
    cur->expected_size = ext2.size() * 2;
    EXPECT_TRUE(run(header_check_ext2_fs, ext2, cur.f).accepted);

    // The primary superblock and the backup at the second group's start (block 257 with
    // 256 blocks a group) are one-block files.
    for (size_t at : {size_t{1024}, size_t{257 * 1024}}) {
        SCOPED_TRACE(at);
        const outcome_t sb = run(header_check_ext2_sb, slice(ext2, at, 1024));
        ASSERT_TRUE(sb.accepted);
        // Not while the pass measures its block size.
        EXPECT_FALSE(run(header_check_ext2_sb, slice(ext2, at, 1024), nullptr, 1).accepted);
        EXPECT_EQ(1024u, sb.expected_size);
        // Not the first block of a file system: a backup is no file-system image.
        if (at != 1024) {
            EXPECT_FALSE(run(header_check_ext2_fs, slice(ext2, at - 1024, 2048)).accepted);
        }
    }

    // Every directory block of the image ("/", lost+found, the folders made) is found.
    size_t directories = 0;
    for (size_t at = 0; at + 1024 <= ext2.size(); at += 1024) {
        const bytes_t block = slice(ext2, at, 1024);
        if (block[4] == 0x0C && block[5] == 0 && block[6] == 1 && block[7] == 2 && block[8] == '.') {
            const outcome_t d = run(header_check_ext2_dir, block);
            EXPECT_TRUE(d.accepted) << at;
            EXPECT_TRUE(d.has_block_check);
            directories += d.accepted;
        }
    }
    EXPECT_GE(directories, 4u);
}

TEST(FileSystemStructures, OneBlockFilesEndWithTheirBlock)
{
    for (block_check_t bc : {block_check_ext, block_check_fat}) {
        for (uint32_t bs : {512u, 4096u}) {
            Record r(bs);
            r->block_check = bc;
            EXPECT_EQ(DC_STOP, feed(bytes_t(bs, 1), r.f, bs));
            EXPECT_EQ(bs, r->expected_size);
        }
    }
    Record x;
    x->block_check = block_check_xfs;
    EXPECT_EQ(DC_STOP, feed(bytes_t(512, 1), x.f, 512));
}

TEST(FileSystemStructures, FatFolderClusterIsDatedByItsDotEntry)
{
    UtcZone utc_zone;
    const bytes_t fat = archive("fat.img");
    size_t found = 0;
    for (size_t at = 0; at + 512 <= fat.size(); at += 512) {
        if (memcmp(fat.data() + at, ".          ", 11) != 0)
            continue;
        const outcome_t o = run(header_check_fat, slice(fat, at, 512));
        ASSERT_TRUE(o.accepted);
        EXPECT_EQ("fat", o.extension);
        EXPECT_TRUE(o.has_block_check && o.has_final_check);
        found++;
    }
    EXPECT_EQ(2u, found);
    // A hand-built "." and "..": 2021-03-04 05:06:08.
    bytes_t dir(64, ' ');
    dir[11] = 0x10;
    put(dir, 12, bytes_t(20, 0));
    put(dir, 32, "..         ");
    dir[43] = 0x10;
    put(dir, 44, bytes_t(20, 0));
    dir[0] = '.';
    put_le16(dir, 22, uint16_t((5 << 11) | (6 << 5) | 4));
    put_le16(dir, 24, uint16_t(((2021 - 1980) << 9) | (3 << 5) | 4));
    put_le16(dir, 26, 7);
    const outcome_t o = run(header_check_fat, dir);
    ASSERT_TRUE(o.accepted);
    EXPECT_EQ(utc(2021, 3, 4, 5, 6, 8), o.time);
    EXPECT_EQ(std::set<std::string>{"d_cluster_7.fat"}, renamed(with(dir, 20, {0, 0}), "d.fat", rename_fat));
}

// The metadata at an allocation group's start, as mkfs.xfs writes it in the checksummed
// layout (its default) and in the older one: the superblock, the group headers and the
// roots of the free-space and inode B-trees, each a file of its own; the inodes of a
// chunk, one a block.
TEST(FileSystemStructures, XfsMetadataOfBothLayoutsIsFound)
{
    for (const char *name : {"xfs5.img", "xfs4.img"}) {
        SCOPED_TRACE(name);
        const bytes_t fs = archive(name);
        std::set<uint64_t> starts;
        for (const testsupport::carved_t &f : testsupport::carve_image(slice(fs, 0, 16384), 4096)) {
            EXPECT_EQ("xfs", f.extension) << f.start;
            starts.insert(f.start);
        }
        // The superblock's block holds the group headers: at 4096 bytes it is one file.
        EXPECT_EQ((std::set<uint64_t>{0, 4096, 8192, 12288}), starts);
        // The root folder's inode chunk: the inodes at 512-byte block starts.
        size_t chunk = 0;
        for (size_t at = 0; at + 4096 <= fs.size() && chunk == 0; at += 4096)
            if (fs[at] == 'I' && fs[at + 1] == 'N' && (fs[at + 4] == 2 || fs[at + 4] == 3))
                chunk = at;
        ASSERT_NE(0u, chunk);
        const std::vector<testsupport::carved_t> inodes = testsupport::carve_image(slice(fs, chunk, 4096), 512);
        EXPECT_EQ(8u, inodes.size());
        for (const testsupport::carved_t &f : inodes) {
            EXPECT_EQ("xfs", f.extension) << f.start;
            EXPECT_EQ(512u, f.size) << f.start;
        }
    }
}

TEST(FileSystemStructures, ExtRenamesGiveTheBlockAndTheInode)
{
    const bytes_t ext2 = archive("ext2.img");
    EXPECT_EQ(std::set<std::string>{"s_sb_1.ext"}, renamed(slice(ext2, 1024, 1024), "s.ext", rename_ext2_sb));
    EXPECT_EQ(std::set<std::string>{"b_sb_257.ext"}, renamed(slice(ext2, 257 * 1024, 1024), "b.ext", rename_ext2_sb));
    bytes_t dir(1024, 0);
    put_le32(dir, 0, 12);
    put(dir, 4, {0x0C, 0x00, 0x01, 0x02, 0x2E});
    EXPECT_EQ(std::set<std::string>{"d_inode_12.ext"}, renamed(dir, "d.ext", rename_ext2_dir));
    // Too short to be a block: the name stays.
    EXPECT_EQ(std::set<std::string>{"t.ext"}, renamed(bytes_t(100, 1), "t.ext", rename_ext2_sb));
}

// --- Images from qemu-img and xorriso, and hand-built heads -------------------------

bytes_t hds_head(size_t zero_at)
{
    bytes_t b(40, 1);
    put(b, 0, "WithoutFreeSpace");
    put(b, 16, {2, 0, 0, 0});
    if (zero_at != 0)
        put(b, zero_at, {0, 0, 0, 0});
    return b;
}

// A Parallels image's head: its form (the extended one counts allocation entries in
// clusters, the older one in sectors), clusters of 8 sectors, the allocation table
// and the data's first sector (0: after the table).
bytes_t hds_image(bool extended, const std::vector<uint32_t> &table, uint32_t data)
{
    bytes_t b = hds_head(0);
    if (extended)
        put(b, 0, "WithouFreSpacExt");
    put_le32(b, 28, 8);
    put_le32(b, 32, uint32_t(table.size()));
    b.resize(64, 0);
    put_le32(b, 48, data);
    for (size_t k = 0; k < table.size(); k++)
        put_le32(b, 64 + 4 * k, table[k]);
    return b;
}

bytes_t iso_head(uint32_t blocks, uint32_t blocks_be, uint16_t size, uint16_t size_be)
{
    bytes_t b(32768 + 2048, 0);
    put(b, 32768, bytes_t{0x01, 'C', 'D', '0', '0', '1'});
    put_le32(b, 32768 + 80, blocks);
    put_be32(b, 32768 + 84, blocks_be);
    put_le16(b, 32768 + 128, size);
    put_be16(b, 32768 + 130, size_be);
    return b;
}

bytes_t xfs_sb(uint32_t block_size, uint8_t block_log, uint16_t inode, uint8_t inode_log, uint16_t per_block,
               uint8_t per_block_log)
{
    bytes_t b(512, 0);
    put(b, 0, "XFSB");
    put_be32(b, 4, block_size);
    put_be16(b, 102, inode);
    put_be16(b, 104, per_block);
    b[120] = block_log;
    b[121] = inode_log;
    b[122] = per_block_log;
    return b;
}

bytes_t vdi_head(uint32_t type, uint32_t data_offset, uint32_t block_size, uint32_t blocks, uint32_t allocated = 0,
                 uint32_t extra = 0)
{
    bytes_t b(512, 0);
    put(b, 64, {0x7F, 0x10, 0xDA, 0xBE, 0x01, 0x00, 0x01, 0x00});
    put_le32(b, 76, type);
    put_le32(b, 344, data_offset);
    put_le32(b, 376, block_size);
    put_le32(b, 380, extra);
    put_le32(b, 384, blocks);
    put_le32(b, 388, allocated);
    return b;
}

// A LUKS2 binary header: its header area's size and its own offset.
bytes_t luks2_head(uint64_t header_size, uint64_t header_offset)
{
    bytes_t b = {'L', 'U', 'K', 'S', 0xBA, 0xBE, 0, 2};
    b.resize(512, 0);
    put_be32(b, 8, uint32_t(header_size >> 32));
    put_be32(b, 12, uint32_t(header_size));
    put_be32(b, 256, uint32_t(header_offset >> 32));
    put_be32(b, 260, uint32_t(header_offset));
    put(b, 72, "sha256");
    return b;
}

// A shortcut: header, then the parts the flags name.
bytes_t lnk_bytes(uint32_t flags, const bytes_t &parts)
{
    bytes_t b = {0x4C, 0x00, 0x00, 0x00, 0x01, 0x14, 0x02, 0x00, 0x00, 0x00,
                 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
    b.resize(76, 0);
    put_le32(b, 20, flags);
    b.insert(b.end(), parts.begin(), parts.end());
    return b;
}

TEST(DiskImageHeaders, AcceptedAndRefusedHeads)
{
    using Case = testsupport::head_case_t;
    // Item IDs of 20 bytes, link information of 28 (counting its size field), a
    // Unicode name of 3 characters, one extra block of 12 and the terminal block.
    bytes_t parts = {20, 0};
    parts.resize(22, 0x11);
    put(parts, parts.size(), {28, 0, 0, 0});
    parts.resize(22 + 28, 0x22);
    put(parts, parts.size(), {3, 0, 'a', 0, 'b', 0, 'c', 0});
    put(parts, parts.size(), {12, 0, 0, 0, 1, 0, 0, 0xA0, 9, 9, 9, 9});
    put(parts, parts.size(), {0, 0, 0, 0});
    const bytes_t lnk = lnk_bytes(0x01 | 0x02 | 0x04 | 0x80, parts);
    const Case cases[] = {
        {"iso 200 x 2048", header_check_iso, iso_head(200, 200, 2048, 2048), true, "iso", 409600},
        {"iso copies disagree", header_check_iso, iso_head(200, 201, 2048, 2048), true, "iso", 0},
        {"iso block size copies disagree", header_check_iso, iso_head(200, 200, 2048, 512), true, "iso", 0},
        {"iso below 33280", header_check_iso, iso_head(16, 16, 2048, 2048), false, "", 0},
        {"iso product in 64 bits", header_check_iso, iso_head(0x80000000, 0x80000000, 512, 512), true, "iso",
         0x80000000ull * 512},
        {"xfs 4096 log 12", header_check_xfs_sb, xfs_sb(4096, 12, 256, 8, 16, 4), true, "xfs", 4096},
        {"xfs block log wrong", header_check_xfs_sb, xfs_sb(4096, 11, 256, 8, 16, 4), false, "", 0},
        {"xfs inode log 40", header_check_xfs_sb, xfs_sb(4096, 12, 0, 40, 16, 4), false, "", 0},
        {"xfs block log 32", header_check_xfs_sb, xfs_sb(1, 32, 256, 8, 16, 4), false, "", 0},
        {"xfs per-block log 255", header_check_xfs_sb, xfs_sb(4096, 12, 256, 8, 0, 255), false, "", 0},
        {"vdi fixed above 4 GiB", header_check_vdi, vdi_head(2, 0x200000, 0x100000, 0x2000), true, "vdi",
         0x200000 + 0x200000000ull},
        // A dynamic image: its allocated blocks, each after its extra data, from the data
        // offset; a count above the image's blocks names no end.
        {"vdi dynamic, none allocated", header_check_vdi, vdi_head(1, 0x200000, 0x100000, 0x2000), true, "vdi",
         0x200000},
        {"vdi dynamic, 3 allocated", header_check_vdi, vdi_head(1, 0x200000, 0x100000, 0x2000, 3), true, "vdi",
         0x200000 + 3 * 0x100000},
        {"vdi dynamic, extra data", header_check_vdi, vdi_head(1, 0x400, 0x100000, 0x2000, 2, 0x200), true, "vdi",
         0x400 + 2 * 0x100200},
        {"vdi dynamic above 4 GiB", header_check_vdi, vdi_head(1, 0x400, 0x100000, 0x10000, 0x8000), true, "vdi",
         0x400 + 0x800000000ull},
        {"vdi dynamic, more allocated than there are", header_check_vdi, vdi_head(1, 0x400, 0x100000, 2, 3), true,
         "vdi", 0},
        {"vdi data before 512", header_check_vdi, vdi_head(2, 511, 0x100000, 1), false, "", 0},
        {"lnk walk", header_check_lnk, lnk, true, "lnk", lnk.size()},
        {"lnk bare", header_check_lnk, lnk_bytes(0, {0, 0, 0, 0}), true, "lnk", 80},
        {"lnk bytes 66-75 set", header_check_lnk, with(lnk, 70, {1}), false, "", 0},
        {"lnk link info size 0 (no advance)", header_check_lnk, lnk_bytes(0x02, {0, 0, 0, 0}), false, "", 0},
        {"hds", header_check_hds, hds_head(0), true, "hds", 0},
        {"hds extended", header_check_hds, with(hds_head(0), 0, {'W', 'i', 't', 'h', 'o', 'u', 'F', 'r', 'e', 'S', 'p',
                                                                 'a', 'c', 'E', 'x', 't'}),
         true, "hds", 0},
        {"hds zero field", header_check_hds, hds_head(24), false, "", 0},
        {"hfsp", header_check_hfsp,
         with(with(sized(bytes_t{'H', '+', 0, 4}, 64), 40, {0, 0, 0x10, 0, 0, 0, 1, 0}), 48, {0, 0, 0, 1}), true,
         "hfsp", 0},
        {"hfsp block 1000", header_check_hfsp,
         with(with(sized(bytes_t{'H', '+', 0, 4}, 64), 40, {0, 0, 0x03, 0xE8, 0, 0, 1, 0}), 48, {0, 0, 0, 1}), false,
         "", 0},
        {"hfsx more free than total", header_check_hfsp,
         with(with(sized(bytes_t{'H', 'X', 0, 5}, 64), 40, {0, 0, 0x10, 0, 0, 0, 1, 0}), 48, {0, 0, 2, 0}), false, "",
         0},
        {"gho", header_check_gho, bytes_t{0xFE, 0xEF, 0x01, 0, 0, 0, 0, 0, 0x01, 0x01, 0, 0, 0, 0, 0, 0}, true, "gho",
         0},
        {"gho word", header_check_gho, bytes_t{0xFE, 0xEF, 0x01, 0, 0, 0, 0, 0, 0x01, 0x02, 0, 0, 0, 0, 0, 0}, false,
         "", 0},
        {"luks1", header_check_luks, bytes_t{'L', 'U', 'K', 'S', 0xBA, 0xBE, 0, 1, 'a', 'e', 's'}, true, "luks", 0},
        {"luks3", header_check_luks, bytes_t{'L', 'U', 'K', 'S', 0xBA, 0xBE, 0, 3, 'a', 'e', 's'}, false, "", 0},
        {"luks cipher digit", header_check_luks, bytes_t{'L', 'U', 'K', 'S', 0xBA, 0xBE, 0, 1, '3', 'e', 's'}, false,
         "", 0},
        // LUKS2: the header area's size at 8 (16 KiB to 4 MiB, a power of two), 0 at 256.
        {"luks2 16 KiB", header_check_luks, luks2_head(16384, 0), true, "luks", 0},
        {"luks2 4 MiB", header_check_luks, luks2_head(4194304, 0), true, "luks", 0},
        {"luks2 8 MiB", header_check_luks, luks2_head(8388608, 0), false, "", 0},
        {"luks2 24 KiB", header_check_luks, luks2_head(24576, 0), false, "", 0},
        {"luks2 secondary header", header_check_luks, luks2_head(16384, 16384), false, "", 0},
        {"vmdk cowd", header_check_vmdk_cowd,
         with(sized(bytes_t{'C', 'O', 'W', 'D', 1, 0, 0, 0}, 64), 16, {1, 0, 0, 0}), true, "vmdk", 0},
        {"vmdk cowd zero", header_check_vmdk_cowd,
         with(sized(bytes_t{'C', 'O', 'W', 'D', 1, 0, 0, 0}, 64), 16, {0, 0, 0, 0}), false, "", 0},
        {"vmdk kdmv product wraps in 32 bits", header_check_vmdk_kdmv,
         with(with(sized(bytes_t{'K', 'D', 'M', 'V', 1, 0, 0, 0}, 64), 20, {0, 0, 1, 0}), 44, {0, 0, 1, 0}), true,
         "vmdk", 0},
        {"vmdk kdmv zero", header_check_vmdk_kdmv,
         with(sized(bytes_t{'K', 'D', 'M', 'V', 1, 0, 0, 0}, 64), 44, {0, 0, 1, 0}), false, "", 0},
        {"bac", header_check_bac,
         with(sized(bytes_t{0, 0, 0, 0, 0, 0, 0, 64, 0, 0, 0, 0}, 64), 12, {'B', 'B', '0', '2'}), true, "bac", 0},
        {"bac block below 24", header_check_bac,
         with(sized(bytes_t{0, 0, 0, 0, 0, 0, 0, 23, 0, 0, 0, 0}, 64), 12, {'B', 'B', '0', '2'}), false, "", 0},
    };
    for (const Case &c : cases)
        testsupport::expect_head_case(c);
}

TEST(DiskImageHeaders, ShortcutLinkInformationFollowsTheItemList)
{
    // Item IDs of 20 bytes: the link information is at 98, and its size (counting its
    // own field) leads to the terminal block.
    bytes_t parts = {20, 0};
    parts.resize(22, 0x11);
    put(parts, 22, {40, 0, 0, 0});
    parts.resize(22 + 40, 0x22);
    put(parts, parts.size(), {0, 0, 0, 0});
    const bytes_t lnk = lnk_bytes(0x03, parts);
    EXPECT_EQ(98u, 76u + 2 + 20);
    EXPECT_EQ(98u + 40 + 4, run(header_check_lnk, lnk).expected_size);
    // Hostile sizes: the link information past the buffer, an extra block that runs
    // beyond it, a string count past it.
    EXPECT_FALSE(run(header_check_lnk, with(lnk, 98, {0xF0, 0xFF, 0xFF, 0x7F})).accepted);
    bytes_t past = lnk;
    put(past, past.size() - 4, {0x00, 0x00, 0x01, 0x00});
    EXPECT_FALSE(run(header_check_lnk, past).accepted);
    EXPECT_FALSE(run(header_check_lnk, lnk_bytes(0x40 | 0x80, {0xFF, 0xFF})).accepted);
}

TEST(DiskImageHeaders, RealImages)
{
    struct Case {
        const char *file;
        header_check_t hc;
        const char *extension;
        uint64_t expected_size; // 0: none
        uint64_t min_size;
    } cases[] = {
        {"plain.iso", header_check_iso, "iso", 389120, 33280},
        {"fixed.vdi", header_check_vdi, "vdi", 1049600, 0},
        {"dynamic.vdi", header_check_vdi, "vdi", 1024, 0},
        {"data.vdi", header_check_vdi, "vdi", 1024 + 2 * 1048576, 0},
        {"plain.vmdk", header_check_vmdk_kdmv, "vmdk", 0, 512},
        {"stream.vmdk", header_check_vmdk_kdmv, "vmdk", 0, 512},
        {"plain.qcow", header_check_cow, "cow", 0, 48},
        {"plain.qcow2", header_check_cow, "cow", 0, 0x30000},
        {"data-v2.qcow2", header_check_cow, "cow", 0, 0x30000},
        {"plain.hds", header_check_hds, "hds", 0, 0},
        {"luks1-head.img", header_check_luks, "luks", 0, 512},
        {"luks2-head.img", header_check_luks, "luks", 0, 512},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const bytes_t data = archive(c.file);
        const outcome_t o = run(c.hc, data);
        ASSERT_TRUE(o.accepted);
        EXPECT_EQ(c.extension, o.extension);
        EXPECT_EQ(c.expected_size, o.expected_size);
        EXPECT_EQ(c.min_size, o.min_size);
    }
}

TEST(DiskImageHeaders, XfsMetadataIsRefusedWhileTheBlockSizeIsMeasured)
{
    // The older layout's headers and B-tree leaves of one record, the checksummed
    // layout's leaves of any number of records but none.
    const struct {
        const char *magic;
        header_check_t check;
        uint8_t records;
    } kinds[] = {
        {"XAGF", header_check_xfs_ag, 1},        {"XAGI", header_check_xfs_ag, 1},
        {"ABTB", header_check_xfs_ag, 1},        {"ABTC", header_check_xfs_ag, 1},
        {"IABT", header_check_xfs_ag, 1},        {"AB3B", header_check_xfs_btree_v5, 2},
        {"AB3C", header_check_xfs_btree_v5, 2},  {"IAB3", header_check_xfs_btree_v5, 2},
    };
    for (const auto &k : kinds) {
        SCOPED_TRACE(k.magic);
        const char *m = k.magic;
        const bytes_t head =
            with(bytes_t{uint8_t(m[0]), uint8_t(m[1]), uint8_t(m[2]), uint8_t(m[3])}, 4, {0, 0, 0, k.records});
        EXPECT_FALSE(run(k.check, head, nullptr, 1).accepted);
        const outcome_t o = run(k.check, head);
        ASSERT_TRUE(o.accepted);
        EXPECT_EQ(512u, o.min_size);
        EXPECT_TRUE(o.has_block_check);
    }
    EXPECT_FALSE(run(header_check_xfs_btree_v5, {'A', 'B', '3', 'B', 0, 0, 0, 0}).accepted);
    bytes_t inode = {'I', 'N', 0x81, 0xA4, 2, 2};
    inode.resize(100, 0);
    inode[40] = 1;
    EXPECT_TRUE(run(header_check_xfs_inode, inode).accepted);
    EXPECT_FALSE(run(header_check_xfs_inode, inode, nullptr, 1).accepted);
    EXPECT_TRUE(run(header_check_xfs_inode, with(inode, 4, {3})).accepted);
    EXPECT_FALSE(run(header_check_xfs_inode, with(inode, 4, {4})).accepted);
    EXPECT_FALSE(run(header_check_xfs_inode, with(inode, 4, {1})).accepted);
    EXPECT_FALSE(run(header_check_xfs_inode, with(inode, 25, {1})).accepted);
}

TEST(DiskImageHeaders, QemuVersionOneAndTwoLeastSizes)
{
    auto cow = [](uint8_t version, uint64_t backing, uint64_t l1, uint64_t refcount, uint64_t snapshots) {
        bytes_t b = {'Q', 'F', 'I', 0xFB, 0, 0, 0, version};
        b.resize(72, 0);
        put_be32(b, 8, uint32_t(backing >> 32));
        put_be32(b, 12, uint32_t(backing));
        put_be32(b, 40, uint32_t(l1 >> 32));
        put_be32(b, 44, uint32_t(l1));
        put_be32(b, 48, uint32_t(refcount >> 32));
        put_be32(b, 52, uint32_t(refcount));
        put_be32(b, 64, uint32_t(snapshots >> 32));
        put_be32(b, 68, uint32_t(snapshots));
        put_be32(b, 20, 1600000000);
        return b;
    };
    EXPECT_EQ(5000u, run(header_check_cow, cow(1, 5000, 4000, 0, 0)).min_size);
    EXPECT_EQ(1600000000u, run(header_check_cow, cow(1, 5000, 4000, 0, 0)).time);
    EXPECT_EQ(9000u, run(header_check_cow, cow(2, 5000, 9000, 7000, 0)).min_size);
    EXPECT_EQ(7000u, run(header_check_cow, cow(2, 5000, 4000, 7000, 0)).min_size);
    EXPECT_EQ(8000u, run(header_check_cow, cow(2, 5000, 4000, 3000, 8000)).min_size);
    EXPECT_EQ(5000u, run(header_check_cow, cow(2, 5000, 4000, 3000, 100)).min_size);
}

// --- Image ends read from their tables ----------------------------------------------

// The header check, then the blocks of data and two more through the record's checks.
struct fed_t {
    bool has_block_check;
    uint64_t expected_size;
};
fed_t feed_image(header_check_t hc, const bytes_t &data, uint32_t bs)
{
    Record r(bs);
    Record none;
    const bytes_t b = header_buffer(data);
    EXPECT_EQ(1, hc(b.data(), uint32_t(b.size()), 0, none.f, r.f));
    feed(data, r.f, bs);
    return {r->block_check != nullptr, r->expected_size};
}

void put_be64(bytes_t &b, size_t at, uint64_t v)
{
    put_be32(b, at, uint32_t(v >> 32));
    put_be32(b, at + 4, uint32_t(v));
}

// Damaged tables: a table that names nothing, or something the blocks have passed, or
// fields out of range. The image then runs until another header, as without tables.
TEST(ImageEnds, DamagedTablesLeaveTheImageWithoutAnEnd)
{
    const bytes_t qcow2 = archive("data.qcow2"), vmdk = archive("data.vmdk");
    // The count table at 64 KiB, its one entry naming the count block.
    bytes_t no_block = qcow2;
    put_be64(no_block, 0x10000, 0);
    bytes_t block_behind = qcow2;
    put_be64(block_behind, 0x10000, 0x200);
    bytes_t no_counts = qcow2;
    std::fill(no_counts.begin() + 0x20000, no_counts.begin() + 0x30000, 0);
    bytes_t cluster_bits_8 = qcow2;
    put_be32(cluster_bits_8, 20, 8);
    bytes_t cluster_bits_22 = qcow2;
    put_be32(cluster_bits_22, 20, 22);
    bytes_t count_order_7 = qcow2;
    put_be32(count_order_7, 96, 7);
    bytes_t far_table = qcow2;
    put_be64(far_table, 48, 0x8000000000000000ull);
    // The grain directory (sector 26) naming a grain table before it.
    bytes_t table_behind = vmdk;
    put_le32(table_behind, 26 * 512, 1);
    bytes_t huge_grain = vmdk;
    put_le32(huge_grain, 24, 1);
    bytes_t huge_capacity = vmdk;
    put_le32(huge_capacity, 16, 0x7FFFFFFF);
    const struct {
        const char *what;
        header_check_t hc;
        bytes_t data;
    } cases[] = {
        {"qcow2, no count block", header_check_cow, no_block},
        {"qcow2, count block behind the table", header_check_cow, block_behind},
        {"qcow2, no cluster counted", header_check_cow, no_counts},
        {"qcow2, clusters of 256 bytes", header_check_cow, cluster_bits_8},
        {"qcow2, clusters of 4 MiB", header_check_cow, cluster_bits_22},
        {"qcow2, counts of 128 bits", header_check_cow, count_order_7},
        {"qcow2, count table past 2^63", header_check_cow, far_table},
        {"vmdk, grain table behind the directory", header_check_vmdk_kdmv, table_behind},
        {"vmdk, grain above 32 bits", header_check_vmdk_kdmv, huge_grain},
        {"vmdk, directory above 32 bits", header_check_vmdk_kdmv, huge_capacity},
        // 200 entries reach past the first sector, where the data starts.
        {"parallels, table past the data's start", header_check_hds, hds_image(true, std::vector<uint32_t>(200), 1)},
        // Four clusters allocated once each end by sector 1 + 5 x 8.
        {"parallels, cluster past all there can be", header_check_hds, hds_image(true, {1, 0, 5, 2}, 1)},
        {"parallels, entry near 2^32 clusters", header_check_hds, hds_image(true, {0xFFFFFFFF, 0, 0, 0}, 1)},
    };
    for (const auto &c : cases) {
        for (uint32_t bs : {512u, 4096u}) {
            SCOPED_TRACE(std::string(c.what) + " @" + std::to_string(bs));
            const fed_t f = feed_image(c.hc, c.data, bs);
            EXPECT_FALSE(f.has_block_check);
            EXPECT_EQ(0u, f.expected_size);
        }
    }
    // Undamaged, the same images end where they do.
    for (uint32_t bs : {512u, 4096u}) {
        EXPECT_EQ(qcow2.size(), feed_image(header_check_cow, qcow2, bs).expected_size);
        EXPECT_EQ(vmdk.size(), feed_image(header_check_vmdk_kdmv, vmdk, bs).expected_size);
    }
}

// qemu-img convert -c packs compressed clusters into the last host cluster: the image
// ends with the data of the last one its second-level tables place. When those tables
// can't be followed (one named behind the first-level table), the image keeps the end
// of its last cluster in use.
TEST(ImageEnds, ACompressedImageEndsWithItsLastCompressedCluster)
{
    const bytes_t image = fixture_file("ends-after", "compressed.qcow2.gz");
    const bytes_t small_clusters = fixture_file("ends-after", "compressed-4k.qcow2.gz");
    // The first-level table at 192 KiB; its entry names the count table's cluster.
    bytes_t behind = image;
    put_be64(behind, 0x30000, 0x8000000000010000ull);
    for (uint32_t bs : {512u, 4096u}) {
        SCOPED_TRACE(bs);
        EXPECT_EQ(image.size(), feed_image(header_check_cow, image, bs).expected_size);
        EXPECT_EQ(small_clusters.size(), feed_image(header_check_cow, small_clusters, bs).expected_size);
        EXPECT_EQ((image.size() + 0xFFFF) / 0x10000 * 0x10000, feed_image(header_check_cow, behind, bs).expected_size);
    }
}

// A stream-optimised disk as the virtual machines' own tools export it (no Debian
// program writes this form: built after the published layout): its grain directory at
// the end of the stream, compressed grains behind markers, then the grain table, the
// directory and the footer (a copy of the header) behind theirs, and the end-of-stream
// marker.
bytes_t vmdk_stream(uint32_t last_marker_type = 0)
{
    bytes_t b(128 * 512, 0);
    put(b, 0, {'K', 'D', 'M', 'V', 3, 0, 0, 0});
    put_le32(b, 8, 0x30003);
    put_le32(b, 12, 8192); // capacity, sectors
    put_le32(b, 20, 128);  // grain, sectors
    put_le32(b, 28, 1);    // descriptor
    put_le32(b, 36, 20);
    put_le32(b, 44, 512);  // entries a grain table
    put_le32(b, 48, 0xFFFFFFFF);
    put_le32(b, 52, 0xFFFFFFFF);
    put_le32(b, 56, 0xFFFFFFFF); // directory at the end
    put_le32(b, 60, 0xFFFFFFFF);
    put_le32(b, 64, 128); // overhead
    put(b, 73, {0x0A, 0x20, 0x0D, 0x0A});
    put_le16(b, 77, 1);
    const bytes_t header(b.begin(), b.begin() + 512);
    auto sector_align = [&] { b.resize((b.size() + 511) / 512 * 512, 0); };
    auto marker = [&](uint64_t value, uint32_t size, uint32_t type) {
        bytes_t m(16, 0);
        put_le32(m, 0, uint32_t(value));
        put_le32(m, 8, size);
        put_le32(m, 12, type);
        put(b, b.size(), m);
    };
    for (uint32_t lba : {0u, 128u, 4096u}) { // compressed grains of 300, 700 and 1000 bytes
        const uint32_t size = 300 + lba / 10;
        marker(lba, size, 0);
        b.resize(b.size() - 4); // a grain's marker is 12 bytes, its data follows
        for (uint32_t i = 0; i < size; i++)
            b.push_back(uint8_t(0x78 + i * 7));
        sector_align();
    }
    marker(4, 0, 1); // a grain table of 4 sectors
    sector_align();
    b.resize(b.size() + 4 * 512, 0x11);
    marker(1, 0, 2); // the directory
    sector_align();
    b.resize(b.size() + 512, 0x22);
    marker(1, 0, 3); // the footer
    sector_align();
    bytes_t footer = header;
    put_le32(footer, 56, 200);
    put_le32(footer, 60, 0);
    put(b, b.size(), footer);
    marker(0, 0, last_marker_type);
    sector_align();
    return b;
}

TEST(ImageEnds, ParallelsEndsAfterItsLastCluster)
{
    std::vector<uint32_t> long_table(300); // 1264 bytes: read over three 512-byte blocks
    long_table[250] = 5;
    const struct {
        const char *what;
        bytes_t data;
        uint64_t end;
    } cases[] = {
        {"qemu-img, data in three clusters of four", fixture_file("variants", "data.hds.gz"), 4u << 20},
        {"qemu-img, empty: its data start", archive("plain.hds"), 1u << 20},
        {"extended, clusters out of order", hds_image(true, {1, 0, 3, 2}, 1), (3 + 1) * 8 * 512},
        {"older, entries in sectors", hds_image(false, {8, 0, 24}, 1), (24 + 8) * 512},
        {"older, data after the table", hds_image(false, {0, 2}, 0), (2 + 8) * 512},
        {"table over several blocks", hds_image(true, long_table, 3), (5 + 1) * 8 * 512},
    };
    for (const auto &c : cases) {
        for (uint32_t bs : {512u, 4096u}) {
            SCOPED_TRACE(std::string(c.what) + " @" + std::to_string(bs));
            EXPECT_EQ(c.end, feed_image(header_check_hds, c.data, bs).expected_size);
        }
    }
}

TEST(ImageEnds, ACompressedDisksLastGrainIsMeasuredByItsMarker)
{
    // qemu-img's stream-optimised disk whose last grain is noise: compressed with its
    // marker it takes 129 sectors, one more than a grain.
    const bytes_t disk = fixture_file("variants", "incompressible.vmdk.gz");
    const uint64_t last_grain = 130 * 512;
    ASSERT_EQ(last_grain + 129 * 512, disk.size());
    bytes_t huge = disk;
    put_le32(huge, last_grain + 8, 0xFFFFFFFF);
    for (uint32_t bs : {512u, 4096u}) {
        SCOPED_TRACE(bs);
        EXPECT_EQ(disk.size(), feed_image(header_check_vmdk_kdmv, disk, bs).expected_size);
        // A length no grain can have: the grain is taken whole.
        EXPECT_EQ(last_grain + 128 * 512, feed_image(header_check_vmdk_kdmv, huge, bs).expected_size);
        const bytes_t small = archive("stream.vmdk");
        EXPECT_EQ(small.size(), feed_image(header_check_vmdk_kdmv, small, bs).expected_size);
    }
}

TEST(ImageEnds, AStreamEndsAfterItsEndOfStreamMarker)
{
    const bytes_t stream = vmdk_stream();
    carve_in_each_layout("vmdk stream", stream, {}, nullptr, [&](const testsupport::carve_result_t &r, uint32_t,
                                                                 const testsupport::filler_layout_t &) {
        ASSERT_TRUE(r.accepted);
        EXPECT_EQ("vmdk", r.file.extension);
        // Its footer, a header copy at a block start, starts no disk of its own.
        EXPECT_EQ(1u, r.all.size());
        EXPECT_EQ(stream.size(), r.file.length);
        EXPECT_EQ(stream, testsupport::exported_bytes(r.image, r.file));
    });
    // A marker of a type the format doesn't have ends the disk there.
    const bytes_t odd = vmdk_stream(9);
    for (uint32_t bs : {512u, 4096u})
        EXPECT_EQ(odd.size() - 512, feed_image(header_check_vmdk_kdmv, odd, bs).expected_size);
}

// --- EnCase segments ---------------------------------------------------------------

bytes_t e01_head(uint16_t segment)
{
    bytes_t b = {'E', 'V', 'F', 0x09, 0x0D, 0x0A, 0xFF, 0x00, 0x01, uint8_t(segment), uint8_t(segment >> 8)};
    b.resize(13, 0);
    return b;
}

TEST(EncaseSegments, ExtensionsFromTheSegmentNumberStayWithTheirFile)
{
    const struct {
        uint16_t segment;
        const char *extension;
    } cases[] = {{1, "E01"}, {99, "E99"}, {100, "F00"}, {2199, "Z99"}, {2200, "e01"}, {65535, "e01"}};
    std::vector<std::string> seen;
    std::vector<const char *> kept;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.segment);
        Record none;
        Record n;
        const bytes_t b = header_buffer(e01_head(c.segment));
        ASSERT_EQ(1, header_check_e01(b.data(), uint32_t(b.size()), 0, none.f, n.f));
        kept.push_back(n->extension);
        seen.push_back(c.extension);
    }
    // Each record's extension is still its own after the others were found.
    for (size_t i = 0; i < kept.size(); i++)
        EXPECT_STREQ(seen[i].c_str(), kept[i]);
}

bytes_t e01_segment(bool with_next, bool with_done)
{
    bytes_t b = e01_head(1);
    b.resize(13 + 3000, 0x5A);
    auto section = [&](size_t at, const char *type) {
        bytes_t t(16, 0);
        memcpy(t.data(), type, strlen(type));
        put(b, at, t);
    };
    section(100, "header");
    if (with_done)
        section(1500, "done");
    if (with_next)
        section(2000, "next");
    return b;
}

TEST(EncaseSegments, SegmentEndsAfterItsNextOrElseItsDoneSection)
{
    struct Case {
        bool next;
        bool done;
        uint64_t end;
    } cases[] = {{true, false, 2000 + 16 + 60}, {false, true, 1500 + 16 + 60}, {true, true, 2000 + 16 + 60},
                 {false, false, 0}};
    for (const Case &c : cases) {
        for (uint32_t bs : {512u, 4096u}) {
            SCOPED_TRACE(std::to_string(c.next) + std::to_string(c.done) + " @" + std::to_string(bs));
            const bytes_t data = e01_segment(c.next, c.done);
            Record r(bs);
            Record none;
            const bytes_t b = header_buffer(data);
            ASSERT_EQ(1, header_check_e01(b.data(), uint32_t(b.size()), 0, none.f, r.f));
            feed(data, r.f, bs);
            EXPECT_EQ(c.end, r->expected_size);
            Written w(r.f, data);
            final_check_e01(r.f);
            EXPECT_EQ(c.end, r->size);
        }
    }
}

// What a segment has seen so far lives in its own record: another segment's header found
// while it is followed (as the fragment search's header search finds them) leaves it.
TEST(EncaseSegments, AnotherHeaderLeavesTheSegmentsEnds)
{
    const uint32_t bs = 512;
    const bytes_t data = e01_segment(false, true); // "done" at 1500: ends at 1576
    Record r(bs);
    Record none;
    const bytes_t b = header_buffer(data);
    ASSERT_EQ(1, header_check_e01(b.data(), uint32_t(b.size()), 0, none.f, r.f));
    feed(bytes_t(data.begin(), data.begin() + 4 * bs), r.f, bs, 0);
    Record other(bs);
    ASSERT_EQ(1, header_check_e01(b.data(), uint32_t(b.size()), 0, r.f, other.f));
    feed(data, r.f, bs);
    EXPECT_EQ(1500u + 16 + 60, r->expected_size);
}

// --- Walked images: tib, bac, spf ------------------------------------------------------

bytes_t tib_units(size_t units, bool marker)
{
    bytes_t b(units * 512, 0x21);
    put(b, 0, {0xCE, 0x24, 0xB9, 0xA2, 0x20, 0x00, 0x00});
    if (marker)
        put(b, b.size() - 7, {0x00, 0x00, 0x20, 0xA2, 0xB9, 0x24, 0xCE});
    return b;
}

TEST(WalkedImages, AcronisUnitsEndAtTheirMarker)
{
    for (uint32_t bs : {512u, 4096u}) {
        SCOPED_TRACE(bs);
        bytes_t data = tib_units(9, true);
        data.resize(data.size() + 3000, 0x77);
        Record r(bs);
        Record none;
        const bytes_t b = header_buffer(data);
        ASSERT_EQ(1, header_check_tib2(b.data(), uint32_t(b.size()), 0, none.f, r.f));
        EXPECT_EQ(DC_STOP, feed(data, r.f, bs));
        EXPECT_EQ(9u * 512, r->expected_size);
        Written w(r.f, data);
        final_check_tib(r.f);
        EXPECT_EQ(9u * 512, r->size);
    }
    // Without the marker the written copy loses its zero tail.
    bytes_t unmarked = tib_units(5, false);
    unmarked.resize(unmarked.size() + 1024, 0);
    Record r;
    r->expected_size = unmarked.size();
    Written w(r.f, unmarked);
    final_check_tib(r.f);
    EXPECT_EQ(5u * 512, r->size);
    // A header check below 512-byte blocks follows nothing.
    EXPECT_FALSE(run(header_check_tib2, tib_units(1, false), nullptr, 0, 256).has_block_check);
    EXPECT_TRUE(run(header_check_tib, bytes_t{0xB4, 0x6E, 0x68, 0x44}).accepted);
}

bytes_t bac_block(uint32_t length)
{
    bytes_t b(length, 0x31);
    put(b, 0, {0, 0, 0, 0});
    put_be32(b, 4, length);
    put(b, 8, {0, 0, 0, 0});
    put(b, 12, "BB02");
    return b;
}

TEST(WalkedImages, BaculaBlocksEndAtTheFirstInvalidOneWhichIsLogged)
{
    bytes_t volume = bac_block(64512);
    put(volume, volume.size(), bac_block(1000));
    put(volume, volume.size(), bac_block(300));
    const size_t end = volume.size();
    bytes_t data = volume;
    data.resize(end + 2000, 0x99);
    for (uint32_t bs : {512u, 4096u}) {
        SCOPED_TRACE(bs);
        testsupport::LogCapture log;
        Record r(bs);
        Record none;
        const bytes_t b = header_buffer(data);
        ASSERT_EQ(1, header_check_bac(b.data(), uint32_t(b.size()), 0, none.f, r.f));
        EXPECT_EQ(64512u, r->min_size);
        EXPECT_EQ(DC_STOP, feed(data, r.f, bs));
        EXPECT_EQ(end, r->expected_size);
        EXPECT_NE(std::string::npos, log.text().find("file_bac: invalid block at " + std::to_string(end) + "\n"));
    }
    // A window of 47 bytes or less can't be followed: the checks go.
    Record small(16);
    small->block_check = block_check_bac;
    small->final_check = final_check_expected_size;
    bytes_t window(32, 0);
    EXPECT_EQ(DC_CONTINUE, block_check_bac(window.data(), 32, small.f));
    EXPECT_EQ(nullptr, small->block_check);
    EXPECT_EQ(nullptr, small->final_check);
}

TEST(WalkedImages, ShadowProtectEndsWithItsClosingUnit)
{
    bytes_t image(6 * 512, 0x41);
    put(image, 0, bytes_t{'S', 'P', 'F', 'I', 0, 2, 0, 0, 0x41, 0, 0, 0});
    // A unit of zeros, then the closing one: 8 set bytes and 504 zeros.
    std::fill(image.begin() + 3 * 512, image.begin() + 4 * 512, 0);
    std::fill(image.begin() + 5 * 512, image.end(), 0);
    put(image, 5 * 512, bytes_t(8, 0xEE));
    bytes_t data = image;
    data.resize(image.size() + 4096, 0x12);
    for (uint32_t bs : {512u, 4096u}) {
        SCOPED_TRACE(bs);
        Record r(bs);
        Record none;
        const bytes_t b = header_buffer(data);
        ASSERT_EQ(1, header_check_spf(b.data(), uint32_t(b.size()), 0, none.f, r.f));
        EXPECT_EQ(DC_STOP, feed(data, r.f, bs));
        EXPECT_EQ(image.size(), r->expected_size);
        Written w(r.f, data);
        final_check_spf(r.f);
        EXPECT_EQ(image.size(), r->size);
    }
    // No closing unit: the written copy is rejected.
    Record r;
    Written w(r.f, bytes_t(2048, 0x41));
    final_check_spf(r.f);
    EXPECT_EQ(0u, r->size);
}

} // namespace
