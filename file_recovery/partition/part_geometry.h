#pragma once
// The disk geometry a partition table suggests: read from sector 0 by the disk's table
// type (part_geometry.cpp), and how well a head count fits a partition list
// (part_geometry_score.cpp).
#include <cstdint>

#include "file_recovery/partition/partition.h"

// Sector 0 through the table type's geometry_from_sector0: heads, sectors per track
// and sector size when it gives them (255/63 when it gives none), cylinders from the
// size. Nothing but the cylinders without a table type.
void autoset_geometry(disk_dev_t *disk, const uint8_t *sector0, int verbose);
// autoset_geometry from the disk's sector 0, once its geometry has been checked.
void hd_update_geometry(disk_dev_t *disk);
// hd_update_geometry for every disk of a volume list.
void hd_update_all_geometry(const disk_node_t *list);
// The number of partitions that start a track on head 0 or 1 (one more for each that
// also ends on the last head): what a partitioning tool with this geometry makes.
uint32_t get_geometry_from_list_part_aux(disk_dev_t *disk, const part_node_t *list, int verbose);
