// TEMPORARY, for the tests only, until the partition framework lands: the None table
// that every new disk record starts with, and the partition line the head-count score
// logs. Delete this file as soon as file_recovery/partition defines arch_none and
// log_partition_line (two definitions would clash).
#include "file_recovery/partition/partition.h"

const part_table_t arch_none = {"None", "partition_none", "", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

void log_partition_line(const disk_dev_t *, const part_rec_t *)
{
}
