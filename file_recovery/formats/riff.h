#pragma once
// The RIFF module's routines: AVI, WAV and the other RIFF forms, and "RIFX" files of
// form "Egg!". block_check_avi is also what the JPEG module recognises to refuse the
// frames of an AVI file in progress.
// Implemented in fmt_riff.cpp, riff_block_check.cpp and riff_final.cpp.
#include <cstdint>

#include "file_recovery/carve/carved_file.h"

int header_check_riff(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,
                      const carved_file_t *in_progress, carved_file_t *new_file);
int header_check_aep(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,
                     const carved_file_t *in_progress, carved_file_t *new_file);
// The record's expected size is the file offset of the next chunk header: "RIFF"
// "AVIX" extension chunks, or frame chunks whose identifier ends in "db".
int block_check_riff(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
int block_check_avi(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
// Written files only.
void final_check_riff(carved_file_t *file);
void final_check_aep(carved_file_t *file);
void riff_walk_list(carved_file_t *file, uint32_t depth, uint64_t start, uint64_t end);
