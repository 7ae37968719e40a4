#pragma once
// Photoshop images (PSD) and large documents (PSB): a 26-byte header, three
// length-prefixed sections (colour mode data, image resources, layers and masks), then
// the merged image's pixel data, raw or compressed. The block checks walk the sections
// and then the pixel data's start, which tells where the file ends.
#include <cstdint>

#include "file_recovery/carve/carved_file.h"

int header_check_psd(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,
                     const carved_file_t *in_progress, carved_file_t *new_file);
int header_check_psb(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,
                     const carved_file_t *in_progress, carved_file_t *new_file);

// One stage each, the record's expected size the cursor: the three sections, then the
// pixel data. Raw pixels end the file after their size; RLE pixels after the row-count
// table and the rows it counts; ZIP pixels leave the end unknown (no more checks).
// A large document goes through the same stages: its record says which kind it is.
int block_check_psd(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
int block_check_psd2(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
int block_check_psd3(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
int block_check_psd4(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
inline constexpr block_check_t block_check_psb = block_check_psd;

// Written files only, while the pixel data's end is not known yet: a size below the
// cursor rejects the file, a larger one is cut to the cursor plus the raw pixel size.
// Once the end is known the final check is the expected-size one.
void final_check_psd(carved_file_t *file);
inline constexpr final_check_t final_check_psb = final_check_psd;

uint64_t psb_get_be64(const uint8_t *p);

// What the two kinds differ in.
struct psd_kind_t {
    const char *extension;
    uint32_t max_dimension;     // height and width at most this
    uint32_t layers_width;      // bytes of the layer section's length: 4 (PSD), 8 (PSB)
    uint32_t row_count_width;   // bytes of one RLE row count: 2 (PSD), 4 (PSB)
};

// Both header checks (psd_image.cpp): accepts a header within the kind's limits and
// keeps the kind in the record for the stages.
int psd_header_check(const psd_kind_t *kind, const uint8_t *buffer, uint32_t buffer_size, carved_file_t *new_file);
