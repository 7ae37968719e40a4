// TEMPORARY until the partition framework lands: the None table and the partition line.
#include "file_recovery/partition/partition.h"

const part_table_t arch_none = {"None", "partition_none", "", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

void log_partition_line(const disk_dev_t *, const part_rec_t *)
{
}
