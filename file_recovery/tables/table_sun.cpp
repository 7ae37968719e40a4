// Seam: the Sun table's reader is not built yet. The format already has its place in
// the autodetection order; until its reader lands it answers "no table of this format".
#include "file_recovery/tables/part_tables.h"

static part_node_t *read_part_sun(disk_dev_t *, int, int)
{
    return nullptr;
}

const part_table_t arch_sun = {
    "Sun",
    "partition_sun",
    "                P=Primary  D=Deleted",
    read_part_sun,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};
