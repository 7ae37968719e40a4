#pragma once
// ext2, ext3 and ext4: the superblock recognised, typed and described (ext2.cpp). The
// disk-image format modules of the carving engine test superblocks with test_EXT2.
#include <cstdint>

#include "file_recovery/partition/partition.h"

// Superblock field offsets (bytes; little-endian).
enum : uint32_t {
    EXT2_SB_INODES_COUNT = 0,
    EXT2_SB_BLOCKS_COUNT = 4,
    EXT2_SB_FREE_BLOCKS = 12,
    EXT2_SB_FREE_INODES = 16,
    EXT2_SB_FIRST_DATA_BLOCK = 20,
    EXT2_SB_LOG_BLOCK_SIZE = 24,
    EXT2_SB_BLOCKS_PER_GROUP = 32,
    EXT2_SB_INODES_PER_GROUP = 40,
    EXT2_SB_MNT_COUNT = 52,
    EXT2_SB_MAX_MNT_COUNT = 54,
    EXT2_SB_MAGIC = 56, // 0xEF53
    EXT2_SB_STATE = 58,
    EXT2_SB_ERRORS = 60,
    EXT2_SB_BLOCK_GROUP_NR = 90,
    EXT2_SB_FEATURE_COMPAT = 92,
    EXT2_SB_FEATURE_INCOMPAT = 96,
    EXT2_SB_FEATURE_RO_COMPAT = 100,
    EXT2_SB_UUID = 104,
    EXT2_SB_VOLUME_NAME = 120,
    EXT2_SB_BLOCKS_COUNT_HI = 336,
    EXT2_SB_FREE_BLOCKS_HI = 344,
};

#define EXT2_SUPER_MAGIC 0xEF53u
#define EXT2_SUPERBLOCK_SIZE 1024u

// Why test_EXT2 refuses a superblock (0: recognised).
enum : int {
    EXT2_OK = 0,
    EXT2_BAD_MAGIC = 1,
    EXT2_BAD_FREE_BLOCKS = 2, // more free blocks than blocks
    EXT2_BAD_FREE_INODES = 3, // more free inodes than inodes
    EXT2_BAD_ERRORS = 4,      // error behaviour not 0 to 3
    EXT2_BAD_STATE = 5,       // a state bit other than clean and errors
    EXT2_NO_BLOCKS = 6,
    EXT2_BAD_LOG_BLOCK_SIZE = 7, // above 6
    EXT2_BAD_SIZE = 8,           // no blocks per group, or bigger than the partition
};

// sb: the 1024-byte superblock. With a partition whose part_size is known the volume
// must fit in it, and on success its upart_type becomes ext2, ext3 or ext4; partition
// may be null (only the codes above).
int test_EXT2(const uint8_t *sb, part_rec_t *partition);
// blocksize, fs_label and info from a recognised superblock.
void set_EXT2_info(const uint8_t *sb, part_rec_t *partition, int verbose);
// The counts, 64-bit when the superblock has the 64-bit feature.
uint64_t ext2_blocks_count(const uint8_t *sb);
uint64_t ext2_free_blocks_count(const uint8_t *sb);

int check_EXT2(disk_dev_t *disk, part_rec_t *partition, int verbose);
// buffer: the superblock at candidate + 1024, or a backup copy where it lies (the
// candidate then being that copy's place); a backup moves part_offset back to the
// volume's start. A null partition only tests.
int recover_EXT2(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose, int backup);
