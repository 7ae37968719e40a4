#pragma once
// GIF pictures: blocks (extensions, images, the trailer) made of sub-blocks, followed
// as the blocks of the carve pass.
#include <cstdint>

#include "file_recovery/carve/carved_file.h"

int header_check_gif(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,
                     const carved_file_t *in_progress, carved_file_t *new_file);
// Block level (the byte that starts a block) and sub-block level; the record's expected
// size is the file offset of the next byte to look at. The trailer ends the file; a
// byte that can start no block drops it.
int block_check_gif(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
int block_check_gif2(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
// Written files only: the file must end with 00 3B at its expected size.
void final_check_gif(carved_file_t *file);
