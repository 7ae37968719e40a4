// Seam: the EFI GPT table's reader is not built yet. The format already has its place in
// the autodetection order; until its reader lands it answers "no table of this format".
#include "file_recovery/partition/part_tables.h"

static part_node_t *read_part_gpt(disk_dev_t *, int, int)
{
    return nullptr;
}

const part_table_t arch_gpt = {
    "EFI GPT",
    "partition_gpt",
    "                P=Primary  D=Deleted",
    read_part_gpt,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};
