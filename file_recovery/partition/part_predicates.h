#pragma once
// Tests on a partition record by its table's type code and its recognised file-system
// type, for every folder above; NTFS-ness is decided here the same way for every caller.
// Table kinds are told apart by the format's option name, its fixed identity (the table
// records themselves live in tables/).
#include "file_recovery/partition/partition.h"

// By the Intel (or Mac) table type code alone.
int is_part_fat12(const part_rec_t *partition);
int is_part_fat16(const part_rec_t *partition);
int is_part_fat32(const part_rec_t *partition);
int is_part_fat(const part_rec_t *partition);
int is_part_ntfs(const part_rec_t *partition);
// The table type code, or the recognised file-system type.
int is_fat12(const part_rec_t *partition);
int is_fat16(const part_rec_t *partition);
int is_fat32(const part_rec_t *partition);
int is_fat(const part_rec_t *partition);
int is_ntfs(const part_rec_t *partition);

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
