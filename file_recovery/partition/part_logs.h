#pragma once
// Logs kept for inspecting partition tables by hand (part_logs_seam.cpp until they are
// built): a partition whose check failed has its first 128 KiB appended to
// "header.log" when a table reader is asked to save headers.
#include "file_recovery/partition/partition.h"

// 0, or -1 when the log could not be written whole.
int save_header(disk_dev_t *disk, const part_rec_t *partition, int verbose);
