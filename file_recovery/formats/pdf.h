#pragma once
// The PDF module: PDF documents and Illustrator files stored as PDF. A linearized PDF
// announces its length in its first block; other PDFs end after their last "%EOF" line.
#include <cstdint>

#include "file_recovery/carve/carved_file.h"

int header_check_pdf(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,
                     const carved_file_t *in_progress, carved_file_t *new_file);
// Keeps the expected size at the end of the last "%EOF" line seen.
int block_check_pdf(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
// Ends a linearized PDF at its announced length, unless an incremental update follows
// it: then it goes on as other PDFs do.
int block_check_pdf_linearized(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
// True when the PDF in progress ended before the block a header check looks at (block,
// with the block before it in front, as the header search gives it): its last "%EOF"
// line or its announced length lies before the block and no incremental update follows.
bool pdf_ended_before(const carved_file_t *file, const uint8_t *block, uint32_t buffer_size);
// Written files only.
void final_check_pdf(carved_file_t *file);
void final_check_pdf_linearized(carved_file_t *file);
void rename_pdf(const char *path);
void pdf_read_create_date(carved_file_t *file);

// First position at or before last_start where text occurs in the buffer, or -1.
int64_t pdf_search_bytes(const uint8_t *buffer, uint64_t size, const char *text, uint64_t length,
                         uint64_t last_start);
// 0-15 for a hex digit, -1 otherwise.
int pdf_hex_digit(uint8_t c);
// True when the bytes (what follows a linearized PDF's announced end) begin an
// incremental update: an object, "xref" or "startxref" after white space.
bool pdf_update_follows(const uint8_t *bytes, uint64_t size);
