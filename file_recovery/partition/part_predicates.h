#pragma once
// Small tests on a partition record that the file-system layer and the carving pass
// share; NTFS-ness is decided here the same way for every caller.
#include "file_recovery/partition/partition.h"

// An Intel partition of type 0x07 or 0x17 that is not known to hold exFAT.
int is_ntfs_type(const part_rec_t *partition);
int is_exfat_partition(const part_rec_t *partition);
// The partition is read as NTFS by the scan, the export and the preview: its file
// system is NTFS, or is_ntfs_type says so.
int partition_is_ntfs(const part_rec_t *partition);
// The table's own type field says Linux (0x83): Intel, Sun and Mac tables only.
int is_linux_type_code(const part_rec_t *partition);
int is_linux_partition(const part_rec_t *partition);
// 0 when equal, otherwise -1 or 1 by the first differing byte, unsigned.
int guid_compare(const guid_t *a, const guid_t *b);
