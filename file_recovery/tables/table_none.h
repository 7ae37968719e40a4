#pragma once
// Operations of the None format that other code calls by name (table_none.cpp,
// read_part_none.cpp).
#include <cstdint>

#include "file_recovery/partition/partition.h"

// One whole-disk partition, typed by the probes; never null.
part_node_t *read_part_none(disk_dev_t *disk, int verbose, int saveheader);
// The check of the partition's recognised file-system type; 0 for types without one.
int check_part_none(disk_dev_t *disk, int verbose, part_rec_t *partition, int saveheader);
int get_geometry_from_none(const uint8_t *sector0, int verbose, part_geometry_t *geometry);
