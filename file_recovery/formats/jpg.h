#pragma once
// The JPEG module's routines: the header check with its refusals inside other files,
// the two-stage block check (marker segments, then entropy-coded data), the
// Multi-Picture index and the final checks of written files.
// Implemented in fmt_jpg.cpp, jpg_block_check.cpp, jpg_mpf.cpp and jpg_scan_check.cpp.
#include <cstdint>

#include "file_recovery/carve/carved_file.h"

int header_check_jpg(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,
                     const carved_file_t *in_progress, carved_file_t *new_file);
// Marker stage and scan-data stage; the record's expected size is the file offset of
// the next marker (or byte) to look at. A baseline picture is followed by the first
// two; a picture of any other frame kind (progressive and the rest: several scans with
// segments between them) by the two "_scans" stages, which take over at its start of
// frame.
int block_check_jpg(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
int block_check_jpg2(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
int block_check_jpg_scans(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
int block_check_jpg2_scans(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
// A start-of-frame marker code of any kind (0xC0-0xCF but DHT, JPG and DAC).
bool jpg_start_of_frame(uint8_t marker);
// A file the fragment search put together by trial (CARVED_FILE_FLAG_TRIAL) is also held
// to its coded data (jpg_scan_check): a fault there rejects it with its offset as the
// error offset.
void final_check_jpg(carved_file_t *file);
void final_check_jpg2(carved_file_t *file);
// 0 when the picture's coded data is what its headers promise, up to its end-of-image
// marker; otherwise the offset (at least 1) where it goes wrong. Sequential Huffman
// pictures whose first scan holds every component are decoded; the others are held to
// their restart markers in sequence and their end-of-image marker.
uint64_t jpg_scan_check(const uint8_t *data, uint64_t size);

// 0 for a sound Huffman-table segment at offset (total length with its marker and
// length field), 2 otherwise.
int jpg_dht_valid(const uint8_t *buffer, uint64_t buffer_size, uint64_t offset, uint64_t total_length);
// End (file offset) of the last picture a Multi-Picture index lists; block is the
// TIFF-structured index, base the file offset it starts at. 0 when it lists none or
// is unsound.
uint64_t jpg_le_mpf_end(const uint8_t *block, uint64_t length, uint64_t base);
uint64_t jpg_be_mpf_end(const uint8_t *block, uint64_t length, uint64_t base);
