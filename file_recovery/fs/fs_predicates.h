#pragma once
// Which file system a partition's table entry names (Intel and Mac type codes).
#include "file_recovery/partition/partition.h"

int is_part_fat12(const part_rec_t *partition);
int is_part_fat16(const part_rec_t *partition);
int is_part_fat32(const part_rec_t *partition);
int is_part_ntfs(const part_rec_t *partition);
