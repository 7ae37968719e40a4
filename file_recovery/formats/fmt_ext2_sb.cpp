// Single ext2/ext3/ext4 metadata blocks: superblocks (backups included) and directory
// blocks, each carved as one file-system block and named after where it belongs.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/archives.h"
#include "file_recovery/formats/disk_images.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/fs/ext2/ext2.h"

#include <cstdio>

static const uint8_t ext2_sb_magic[] = {0x53, 0xEF};
// The "." entry: record length 12, name length 1, type directory, ".".
static const uint8_t ext2_dot_entry[] = {0x0C, 0x00, 0x01, 0x02, 0x2E, 0x00, 0x00, 0x00};
// The ".." entry's name length, type and name, then padding.
static const uint8_t ext2_dotdot_entry[] = {0x02, 0x02, 0x2E, 0x2E, 0x00, 0x00};

int header_check_ext2_sb(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection, const carved_file_t *,
                         carved_file_t *new_file)
{
    // The primary superblock lies 1 KiB into its file system whatever the block size:
    // counted while the pass measures blocks, it would make them 1 KiB.
    if (detection != 0 || buffer_size < EXT2_SUPERBLOCK_SIZE || test_EXT2(buffer, nullptr) != EXT2_OK)
        return 0;
    format_accept_sized(new_file, "ext", &format_ext2_sb, uint64_t{1024} << load_u32(buffer + 24));
    new_file->rename = rename_ext2_sb;
    return 1;
}

int header_check_ext2_dir(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                          carved_file_t *new_file)
{
    if (!bytes_at(buffer, buffer_size, 18, ext2_dotdot_entry, sizeof(ext2_dotdot_entry)))
        return 0;
    format_accept(new_file, "ext");
    new_file->block_check = block_check_ext;
    new_file->final_check = final_check_expected_size;
    new_file->rename = rename_ext2_dir;
    return 1;
}

int block_check_ext(const uint8_t *, uint32_t buffer_size, carved_file_t *file)
{
    file->expected_size = buffer_size / 2;
    return DC_STOP;
}

void rename_ext2_sb(const char *path)
{
    uint8_t head[512];
    if (written_file_head(path, head, sizeof(head)) < sizeof(head))
        return;
    // The block number this superblock lies at.
    const uint64_t block = uint64_t{load_u32(head + 32)} * load_u16(head + 90) + load_u32(head + 20);
    char text[32];
    const int n = snprintf(text, sizeof(text), "sb_%llu", static_cast<unsigned long long>(block));
    rename_file_with_text(path, text, static_cast<uint32_t>(n), 0, nullptr, 1, 0);
}

void rename_ext2_dir(const char *path)
{
    uint8_t head[512];
    if (written_file_head(path, head, sizeof(head)) < sizeof(head))
        return;
    char text[32];
    const int n = snprintf(text, sizeof(text), "inode_%u", load_u32(head));
    rename_file_with_text(path, text, static_cast<uint32_t>(n), 0, nullptr, 1, 0);
}

void register_signatures_ext2_sb(format_stat_t *stat)
{
    register_signature(56, ext2_sb_magic, sizeof(ext2_sb_magic), header_check_ext2_sb, stat);
    register_signature(4, ext2_dot_entry, sizeof(ext2_dot_entry), header_check_ext2_dir, stat);
}

const format_desc_t format_ext2_sb = {"ext", "ext2/ext3/ext4 Superblock", 0, FORMAT_MAX_SIZE_DEFAULT, 0, 1,
                                      register_signatures_ext2_sb};
