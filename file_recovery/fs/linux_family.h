#pragma once
// The Linux family as a table's type code promises it (Intel 0x83, GPT basic data):
// every recogniser of a Linux file system tried in a fixed order (linux_family.cpp).
#include "file_recovery/partition/partition.h"

// JFS, ReiserFS, ext2/3/4, cramfs, XFS, LUKS, btrfs, GFS2, ZFS, in that order: 0 at the
// first that recognises the partition, else 1.
int check_linux_family(disk_dev_t *disk, part_rec_t *partition, int verbose);

// The table type codes of a Linux file system found by a search: Intel, Mac and Sun
// 0x83, GPT basic data.
void set_linux_type_codes(part_rec_t *partition);
