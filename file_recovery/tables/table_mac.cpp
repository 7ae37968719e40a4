// Seam: the Mac table's reader is not built yet. The format already has its place in
// the autodetection order; until its reader lands it answers "no table of this format".
#include "file_recovery/tables/part_tables.h"

static part_node_t *read_part_mac(disk_dev_t *, int, int)
{
    return nullptr;
}

const part_table_t arch_mac = {
    "Mac",
    "partition_mac",
    "                P=Primary  D=Deleted",
    read_part_mac,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};
