#pragma once
// The disk-image, backup-image and file-system-structure modules and the shortcut
// module: their checks.
#include <cstdint>

#include "file_recovery/carve/carved_file.h"

#define IMAGE_HEADER_CHECK(name)                                                                                   \
    int header_check_##name(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,                       \
                            const carved_file_t *in_progress, carved_file_t *new_file)
IMAGE_HEADER_CHECK(ext2_fs);
IMAGE_HEADER_CHECK(ext2_sb);
IMAGE_HEADER_CHECK(ext2_dir);
IMAGE_HEADER_CHECK(fat);
IMAGE_HEADER_CHECK(hds);
IMAGE_HEADER_CHECK(cow);
IMAGE_HEADER_CHECK(iso);
IMAGE_HEADER_CHECK(hfsp);
IMAGE_HEADER_CHECK(vdi);
IMAGE_HEADER_CHECK(diskimage);
IMAGE_HEADER_CHECK(lnk);
IMAGE_HEADER_CHECK(xfs_sb);
IMAGE_HEADER_CHECK(xfs_ag);
IMAGE_HEADER_CHECK(xfs_btree_v5);
IMAGE_HEADER_CHECK(xfs_inode);
IMAGE_HEADER_CHECK(e01);
IMAGE_HEADER_CHECK(vmdk_cowd);
IMAGE_HEADER_CHECK(vmdk_kdmv);
IMAGE_HEADER_CHECK(tib);
IMAGE_HEADER_CHECK(tib2);
IMAGE_HEADER_CHECK(gho);
IMAGE_HEADER_CHECK(bac);
IMAGE_HEADER_CHECK(spf);
IMAGE_HEADER_CHECK(luks);
IMAGE_HEADER_CHECK(sparseimage);
#undef IMAGE_HEADER_CHECK

// One-block structures: the file is the block the header lies in.
int block_check_ext(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
int block_check_fat(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
int block_check_xfs(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
int block_check_e01(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
int block_check_tib(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
int block_check_bac(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
int block_check_spf(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);

void final_check_e01(carved_file_t *file);
void final_check_tib(carved_file_t *file);
void final_check_spf(carved_file_t *file);

void rename_ext2_sb(const char *path);
void rename_ext2_dir(const char *path);
void rename_fat(const char *path);

// The extension of EnCase segment n: E01..E99, E00 for 100 and on to Z99; "e01" past
// that. Never null; the text lives for the process.
const char *e01_segment_extension(uint16_t n);
