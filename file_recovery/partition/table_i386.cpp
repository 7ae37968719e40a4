// Seam: the Intel table's reader is not built yet. The format already has its place in
// the autodetection order; until its reader lands it answers "no table of this format".
#include "file_recovery/partition/part_tables.h"

static part_node_t *read_part_i386(disk_dev_t *, int, int)
{
    return nullptr;
}

const part_table_t arch_i386 = {
    "Intel",
    "partition_i386",
    "*=Primary bootable  P=Primary  L=Logical  E=Extended  D=Deleted",
    read_part_i386,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// Seam: without the Intel entry decoder a logical partition's table sector found by a
// search is never taken.
int recover_i386_logical(const uint8_t *, disk_dev_t *, part_rec_t *)
{
    return 1;
}
