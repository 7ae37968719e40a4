#pragma once
// The one-line description of a partition that the readers and the scan log.
#include "file_recovery/partition/partition.h"

// Into one process-wide 200-byte text, which is returned.
const char *format_partition_line(const disk_dev_t *disk, const part_rec_t *partition);
// The line at level 8 and on standard output, with the info text and size below it.
void log_partition_line(const disk_dev_t *disk, const part_rec_t *partition);
// "D", "P", "*", "L", "E", "X" for statuses 0 to 5, a blank otherwise.
char status_letter(const part_rec_t *partition);
