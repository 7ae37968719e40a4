// XFS structures: superblocks (one file-system block, sizes consistent with their
// logs), allocation-group headers, B-tree blocks and inodes (one block each), of both
// the older layout and the checksummed one that mkfs writes by default now (its B-tree
// blocks have their own magic numbers and more records in a fresh root; its inodes are
// version 3). The metadata kinds are refused while the pass measures the block size:
// they lie at every block size's boundaries and would skew it.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/disk_images.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t xfs_sb_magic[] = {'X', 'F', 'S', 'B'};
// The signature keeps a pointer to its bytes: each kind's magic lives here.
static const uint8_t xfs_ag_magics[][8] = {
    {'X', 'A', 'G', 'F', 0, 0, 0, 1}, {'X', 'A', 'G', 'I', 0, 0, 0, 1}, {'A', 'B', 'T', 'B', 0, 0, 0, 1},
    {'A', 'B', 'T', 'C', 0, 0, 0, 1}, {'I', 'A', 'B', 'T', 0, 0, 0, 1},
};
// Checksummed B-tree blocks: magic and level 0 (a leaf); the record count is tested.
static const uint8_t xfs_btree_v5_magics[][6] = {
    {'A', 'B', '3', 'B', 0, 0}, {'A', 'B', '3', 'C', 0, 0}, {'I', 'A', 'B', '3', 0, 0},
};
static const uint8_t xfs_inode_magic[] = {'I', 'N'};

// True when 1 << shift equals value; shifts that don't fit 32 bits never do.
static bool xfs_log_matches(uint8_t shift, uint32_t value)
{
    return shift < 32 && (uint32_t{1} << shift) == value;
}

int header_check_xfs_sb(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                        carved_file_t *new_file)
{
    if (!in_bounds(buffer_size, 0, 123))
        return 0;
    const uint32_t block_size = load_be32(buffer + 4);
    if (!xfs_log_matches(buffer[121], load_be16(buffer + 102)) || !xfs_log_matches(buffer[120], block_size) ||
        !xfs_log_matches(buffer[122], load_be16(buffer + 104)))
        return 0;
    return format_accept_sized(new_file, "xfs", &format_xfs, block_size);
}

int header_check_xfs_ag(const uint8_t *, uint32_t, uint32_t detection, const carved_file_t *,
                        carved_file_t *new_file)
{
    if (detection != 0)
        return 0;
    format_accept(new_file, "xfs");
    new_file->min_size = 512;
    new_file->block_check = block_check_xfs;
    return 1;
}

int header_check_xfs_btree_v5(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,
                              const carved_file_t *in_progress, carved_file_t *new_file)
{
    uint16_t records = 0;
    if (!read_be16(buffer, buffer_size, 6, &records) || records == 0)
        return 0;
    return header_check_xfs_ag(buffer, buffer_size, detection, in_progress, new_file);
}

int header_check_xfs_inode(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection, const carved_file_t *,
                           carved_file_t *new_file)
{
    static const uint8_t zeros[8] = {};
    if (detection != 0 || buffer_size < 30 || (buffer[4] != 2 && buffer[4] != 3) ||
        !bytes_at(buffer, buffer_size, 22, zeros, 8))
        return 0;
    format_accept(new_file, "xfs");
    new_file->block_check = block_check_xfs;
    return 1;
}

int block_check_xfs(const uint8_t *, uint32_t, carved_file_t *)
{
    return DC_STOP;
}

void register_signatures_xfs(format_stat_t *stat)
{
    register_signature(0, xfs_sb_magic, sizeof(xfs_sb_magic), header_check_xfs_sb, stat);
    for (const auto &magic : xfs_ag_magics)
        register_signature(0, magic, sizeof(magic), header_check_xfs_ag, stat);
    for (const auto &magic : xfs_btree_v5_magics)
        register_signature(0, magic, sizeof(magic), header_check_xfs_btree_v5, stat);
    register_signature(0, xfs_inode_magic, sizeof(xfs_inode_magic), header_check_xfs_inode, stat);
}

const format_desc_t format_xfs = {"xfs", "xfs structure", 0, 0, 1, 1, register_signatures_xfs};
