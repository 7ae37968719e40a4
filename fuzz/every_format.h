#pragma once
// The enable list the format targets carve with: every row of the format table on.
#include "file_recovery/formats/format_table.h"

#include <vector>

inline std::vector<format_enable_t> every_format()
{
    std::vector<format_enable_t> list(format_enable_list, format_enable_list + FORMAT_TABLE_SIZE + 1);
    for (format_enable_t &e : list)
        e.enabled = e.descriptor != nullptr ? 1 : 0;
    return list;
}
