#pragma once
// For the exFAT sources and their tests: the volume opened as a folder context, listing
// folders (deleted entry sets included), following cluster chains, copying a listed file
// to a folder or into memory (exfat_dir.cpp, exfat_entries.cpp, exfat_copy.cpp).
#include <cstdint>

#include "file_recovery/fs/exfat/exfat.h"

struct exfat_priv_t {
    uint8_t boot_sector[512];
    uint32_t fat_offset;   // sectors
    uint32_t heap_offset;  // sectors
    uint32_t cluster_count; // valid clusters are 2 .. cluster_count + 1
    uint32_t root_cluster;
    uint32_t sector_shift;
    uint32_t cluster_shift; // sectors per cluster, as a shift
    uint32_t cluster_size;
};

// The largest exFAT folder: 256 MiB.
#define EXFAT_DIR_MAX_BYTES (256u << 20)

// Fills ex (all but boot_sector) from a boot sector that test_exFAT accepts: 0, or -1.
// The cluster count never exceeds what the FAT has entries for.
int exfat_geometry(const uint8_t *boot_sector, const part_rec_t *partition, exfat_priv_t *ex);
int exfat_dir(disk_dev_t *disk, const part_rec_t *partition, dir_ctx_t *ctx, uint32_t first_cluster,
              list_head_t *list);
int exfat_parse_dir_entries(const uint8_t *buffer, uint32_t size, const dir_ctx_t *ctx, list_head_t *list);
// The entries of a folder read with holes (dir_holes.h): each stretch between them is
// parsed on its own, so a set cut by a hole keeps what lies before it, as a set cut by
// the folder's end does, and its entries after the hole belong to no set.
struct dir_holes_t;
void exfat_parse_folder(const uint8_t *buffer, uint32_t size, const dir_holes_t *holes, const dir_ctx_t *ctx,
                        list_head_t *list);
// Whether a cluster holds only entries of the kinds a folder holds (in use or not) up
// to its end mark. A cluster reached by a guess is taken as the folder's only so.
bool exfat_cluster_holds_entries(const uint8_t *cluster, uint32_t size);
// Whether an entry in use among these gives cluster as the first of what it describes:
// a file's or folder's stream extension, the allocation bitmap, the up-case table.
bool exfat_entries_name_cluster(const uint8_t *entries, uint32_t size, uint32_t cluster);
// The table entry of a cluster: 0 when it can't be read, and then *unread (unless null)
// becomes true.
uint32_t exfat_get_next_cluster(disk_dev_t *disk, const part_rec_t *partition, uint64_t table_offset,
                                uint32_t cluster, bool *unread);
int exfat_copy(disk_dev_t *disk, const part_rec_t *partition, dir_ctx_t *ctx, const file_entry_t *entry);
int exfat_copy_to_memory(disk_dev_t *disk, const part_rec_t *partition, dir_ctx_t *ctx, const file_entry_t *entry,
                         void *buffer);
void exfat_dir_close(dir_ctx_t *ctx);

// The cluster reader over an open exFAT context.
struct cluster_source_t;
void exfat_cluster_source(disk_dev_t *disk, const part_rec_t *partition, const exfat_priv_t *exfat,
                          cluster_source_t *src);
