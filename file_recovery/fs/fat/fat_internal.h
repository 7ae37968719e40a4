#pragma once
// For the FAT sources and their tests: the volume opened as a folder context, listing
// folders (deleted entries included), following cluster chains, copying a listed file
// to a folder or into memory (fat_dir.cpp, fat_entries.cpp, fat_table.cpp, fat_copy.cpp).
#include <cstdint>

#include "file_recovery/fs/fat/fat.h"

// The boot sector read at open and the geometry taken from it.
struct fat_priv_t {
    uint8_t boot_sector[512];
    uint32_t fat_type; // upart_type: 9 FAT12, 10 FAT16, 11 FAT32
    uint32_t bytes_per_sector;
    uint32_t sectors_per_cluster;
    uint32_t reserved_sectors;
    uint32_t fats;
    uint32_t root_entries;
    uint32_t sectors_per_fat;
    uint32_t root_cluster;
    uint64_t data_start;    // sectors from the partition start
    uint32_t cluster_count; // valid clusters are 2 .. cluster_count + 1
};

// The largest FAT folder: 65536 entries.
#define FAT_DIR_MAX_BYTES (65536u * 32u)

int fat_dir(disk_dev_t *disk, const part_rec_t *partition, dir_ctx_t *ctx, uint32_t first_cluster, list_head_t *list);
int fat1x_rootdir(disk_dev_t *disk, const part_rec_t *partition, const dir_ctx_t *ctx, const fat_priv_t *fat,
                  list_head_t *list);
int fat_copy(disk_dev_t *disk, const part_rec_t *partition, dir_ctx_t *ctx, const file_entry_t *entry);
int fat_copy_to_memory(disk_dev_t *disk, const part_rec_t *partition, dir_ctx_t *ctx, const file_entry_t *entry,
                       void *buffer);
void fat_dir_close(dir_ctx_t *ctx);

// The entries of a folder read with holes (dir_holes.h): each stretch between them is
// parsed on its own (fat_entries.cpp).
struct dir_holes_t;
void fat_parse_folder(const uint8_t *buffer, uint32_t size, const dir_holes_t *holes, uint32_t list_flags,
                      list_head_t *list);

// Whether a cluster holds what a folder's entries look like up to its end mark: each
// either deleted, a long-name part, or a short entry with a short name's characters
// and attributes. A cluster reached by a guess is taken as the folder's only so.
bool fat_cluster_holds_entries(const uint8_t *cluster, uint32_t size);

// The table value of a cluster, read from the first FAT, or from the second where the
// first's sector does not read and the copies are mirrored; 0 when neither reads (and
// then *unread, unless null, becomes true) or for a fat_type other than 9, 10 and 11.
uint32_t get_next_cluster(disk_dev_t *disk, const part_rec_t *partition, const fat_priv_t *fat, uint32_t cluster,
                          bool *unread);

// Whether every FAT copy holds the same entries: always on FAT12 and FAT16; on FAT32
// unless its flags say that only one copy is kept.
bool fat_copies_mirrored(const fat_priv_t *fat);

// Geometry of a boot sector (fat_type from the partition); the cluster count never
// exceeds what the FAT can describe.
void fat_geometry(const uint8_t *boot_sector, uint32_t fat_type, fat_priv_t *fat);
// The cluster reader over an open FAT context.
struct cluster_source_t;
void fat_cluster_source(disk_dev_t *disk, const part_rec_t *partition, const fat_priv_t *fat,
                        cluster_source_t *src);
