// Whole ext2/ext3/ext4 file systems, from their primary superblock: the file system's
// size is known from it.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/disk_images.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/fs/ext2/ext2.h"

static const uint8_t ext2_magic[] = {0x53, 0xEF};
#define EXT2_SB_AT 1024u
#define EXT2_SB_GROUP_NR 90u
#define EXT2_SB_LOG_BLOCK_SIZE 24u

int header_check_ext2_fs(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *in_progress,
                         carved_file_t *new_file)
{
    if (!in_bounds(buffer_size, EXT2_SB_AT, EXT2_SUPERBLOCK_SIZE))
        return 0;
    const uint8_t *sb = buffer + EXT2_SB_AT;
    if (test_EXT2(sb, nullptr) != EXT2_OK || load_u16(sb + EXT2_SB_GROUP_NR) != 0)
        return 0;
    // test_EXT2 keeps the block size's log at most 6; the 64-bit count times it fits
    // unless the count is garbage, which is refused.
    const uint64_t block_size = uint64_t{1024} << load_u32(sb + EXT2_SB_LOG_BLOCK_SIZE);
    const uint64_t blocks = ext2_blocks_count(sb);
    if (blocks > UINT64_MAX / block_size)
        return 0;
    const uint64_t size = blocks * block_size;
    // The same file system seen again inside itself.
    if (in_progress->stat != nullptr && in_progress->stat->descriptor == &format_ext2_fs &&
        in_progress->expected_size == size)
        return 0;
    return format_accept_sized(new_file, "ext", &format_ext2_fs, size);
}

void register_signatures_ext2_fs(format_stat_t *stat)
{
    register_signature(EXT2_SB_AT + 56, ext2_magic, sizeof(ext2_magic), header_check_ext2_fs, stat);
}

const format_desc_t format_ext2_fs = {"ext", "ext2/ext3/ext4 Filesystem", 0, 0, 1, 0, register_signatures_ext2_fs};
