#pragma once
// Recognisers of the Linux file systems and volume formats: ext2/3/4, XFS, JFS, GFS2,
// ReiserFS, cramfs, swap, btrfs, ZFS, LUKS, LVM, LVM2 and MD RAID.
//
// check_X reads its structure at the partition's offset and, when it recognises it,
// fills upart_type, fs_label, info and blocksize and returns 0; otherwise 1.
// recover_X runs the family's test on a buffer the caller read at a candidate start
// and fills the record (type, size, superblock fields, table type codes, GUIDs,
// names); 0 recognised, 1 not. The buffer is where each family's structure begins:
//   recover_EXT2    the 1024-byte superblock (candidate + 1024, or a backup's place)
//   recover_xfs, recover_LUKS, recover_LVM, recover_cramfs (at 0), recover_MD
//                   the data at the candidate (MD: the 4 KiB holding the superblock)
//   recover_swap    the first 8 KiB of the candidate
//   recover_cramfs, recover_LVM2 (probe of the second sector) the sector at +512
//   recover_JFS     the sector at +32 KiB
//   recover_rfs, recover_btrfs, recover_gfs2 the 4608 bytes at +64 KiB
//   recover_ZFS     the 512 bytes at +8 KiB
// With backup set the buffer is a backup copy and the recogniser moves part_offset
// back to the start of the volume it describes.
#include <cstdint>

#include "file_recovery/partition/partition.h"

int check_JFS(disk_dev_t *disk, part_rec_t *partition, int verbose);
int check_rfs(disk_dev_t *disk, part_rec_t *partition, int verbose);
int check_EXT2(disk_dev_t *disk, part_rec_t *partition, int verbose);
int check_cramfs(disk_dev_t *disk, part_rec_t *partition, int verbose);
int check_xfs(disk_dev_t *disk, part_rec_t *partition, int verbose);
int check_LUKS(disk_dev_t *disk, part_rec_t *partition, int verbose);
int check_btrfs(disk_dev_t *disk, part_rec_t *partition, int verbose);
int check_gfs2(disk_dev_t *disk, part_rec_t *partition, int verbose);
int check_ZFS(disk_dev_t *disk, part_rec_t *partition, int verbose);
int check_Linux_SWAP(disk_dev_t *disk, part_rec_t *partition, int verbose);
int check_LVM(disk_dev_t *disk, part_rec_t *partition, int verbose);
int check_LVM2(disk_dev_t *disk, part_rec_t *partition, int verbose);
int check_MD(disk_dev_t *disk, part_rec_t *partition, int verbose);

int recover_EXT2(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose, int backup);
int recover_xfs(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose, int backup);
int recover_JFS(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose, int backup);
int recover_gfs2(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose, int backup);
int recover_rfs(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose, int backup);
int recover_cramfs(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose, int backup);
int recover_swap(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose, int backup);
int recover_btrfs(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose, int backup);
int recover_ZFS(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose, int backup);
int recover_LUKS(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose, int backup);
int recover_LVM(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose, int backup);
int recover_LVM2(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose, int backup);
int recover_MD(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose, int backup);
