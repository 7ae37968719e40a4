#pragma once
// Routines of the picture, camera-raw and graphics-resource modules that have more
// than a header check, and the header checks the tests call by name. (PNG, GIF and
// Photoshop have headers of their own: png.h, gif.h, psd.h.)
#include <cstdint>

#include "file_recovery/carve/carved_file.h"

#define PICTURE_HEADER_CHECK(name)                                                                            \
    int header_check_##name(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,                \
                            const carved_file_t *in_progress, carved_file_t *new_file)
PICTURE_HEADER_CHECK(bmp);
PICTURE_HEADER_CHECK(ico);
PICTURE_HEADER_CHECK(pct);
PICTURE_HEADER_CHECK(psp);
PICTURE_HEADER_CHECK(oci);
PICTURE_HEADER_CHECK(emf);
PICTURE_HEADER_CHECK(wmf);
PICTURE_HEADER_CHECK(wmf_placeable);
PICTURE_HEADER_CHECK(dpx);
PICTURE_HEADER_CHECK(raf);
PICTURE_HEADER_CHECK(mrw);
PICTURE_HEADER_CHECK(crw);
PICTURE_HEADER_CHECK(wdp);
PICTURE_HEADER_CHECK(icc);
PICTURE_HEADER_CHECK(djv);
PICTURE_HEADER_CHECK(fh5);
PICTURE_HEADER_CHECK(pcx);
PICTURE_HEADER_CHECK(xcf);
PICTURE_HEADER_CHECK(pnm);
PICTURE_HEADER_CHECK(x3f);
#undef PICTURE_HEADER_CHECK

// Record walks; the record's expected size is the file offset of the next record.
// Paint Shop Pro blocks ("~BK" 00): the first other bytes end the file.
int block_check_psp(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
// Enhanced-metafile records, to the end-of-file record; an impossible size drops the file.
int block_check_emf(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
// PCX runs, to the length the header gives and the palette after it.
int block_check_pcx(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
// OpenCanvas chunks ("O" and three capitals): the first other bytes end the file.
int block_check_oci(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
// A placeable metafile ends at its announced size, or 22 bytes earlier when that is where
// its end record lies (writers that count the placeable header in the metafile's size).
int block_check_wmf_placeable(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
// Canon raw: the expected size follows the last 0A 30 seen, plus 12 bytes.
int block_check_crw(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);

// Written files only.
// Where a version 2 Macintosh picture ends: the end of its end-of-picture opcode, found
// by walking its opcodes in the first size bytes of f; 0 when the walk can't reach it.
uint64_t pct_picture_end(FILE *f, uint64_t size);
void final_check_pct(carved_file_t *file);
void final_check_fh5(carved_file_t *file);
void final_check_crw(carved_file_t *file);
