#pragma once
// PNG, MNG and JNG pictures: one chunk structure (length, type, data, CRC) after an
// 8-byte signature, followed block by block to the end chunk.
#include <cstdint>

#include "file_recovery/carve/carved_file.h"

int header_check_png(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,
                     const carved_file_t *in_progress, carved_file_t *new_file);
int header_check_mng(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,
                     const carved_file_t *in_progress, carved_file_t *new_file);
int header_check_jng(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,
                     const carved_file_t *in_progress, carved_file_t *new_file);
// The record's expected size is the file offset of the next chunk; the file ends
// after "IEND" (PNG, JNG) or "MEND" (MNG), and a chunk that can't be one drops it.
int block_check_png(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
int block_check_mng(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
// Written files only: the size becomes the end of the "IEND" chunk.
void final_check_png(carved_file_t *file);

// The longest chunk the format allows (2^31 - 1 bytes of data).
#define PNG_CHUNK_MAX 0x7FFFFFFFu
