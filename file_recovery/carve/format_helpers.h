#pragma once
// Routines the format modules share: size checks, the backward footer search over a
// written file and renaming a written file with text taken from it.
// Implemented in format_helpers.cpp and rename_with_text.cpp.
#include <cstdint>
#include <cstdio>
#include <string>

#include "file_recovery/carve/carved_file.h"

// Block check: goes on until the block that reaches the expected size.
int block_check_expected_size(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
// Final checks: exactly the expected size or rejected; or cut down to it.
void final_check_expected_size(carved_file_t *file);
void final_check_truncate_expected(carved_file_t *file);

// Block-check body for formats that end with a footer: keeps the expected size at the
// end of the last footer seen so far, plus extra bytes, plus one line end (LF, CR LF or
// CR) after them when line_end is set and the line end lies in the window. Footers that
// cross from the previous block into the new one are found; none is looked for before
// the file's first byte, and one at that byte doesn't count (as in the written-file
// search). A window without a footer leaves the expected size as it was. Always goes
// on: the file grows to the next header and the export writes the expected size.
int footer_track(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file, const uint8_t *footer,
                 uint32_t footer_length, uint64_t extra, bool line_end);

// Offset of the last occurrence of bytes that starts before end_offset, searched
// backwards in pieces of at most 4096 bytes; 0 when there is none or a seek fails.
uint64_t file_search_backwards(FILE *stream, const uint8_t *bytes, uint64_t end_offset, uint32_t length);
// Size = end of the last footer before size - extra, plus extra; 0 without a footer.
void truncate_at_last_footer(carved_file_t *file, const uint8_t *footer, uint32_t footer_length, uint64_t extra);
// Grows the size over a line end that follows it (flags 1 LF, 2 CR LF, 4 CR);
// returns the bytes read or the negative seek result.
int extend_size_over_newline(carved_file_t *file, uint32_t flags);

// Opens a written file for reading (rename steps) and gives its size; null when it
// can't be opened or its size read.
FILE *written_file_open(const char *path, uint64_t *size);

// Renames a written file to "<base>_<text>.<extension>" with the text cleaned; never
// replaces an existing file: a name already taken gets " (1)", " (2)", ... before its
// extension. The new path holds at most CARVED_FILE_NAME_SIZE - 1 + name_length_hint
// bytes (the text is shortened to fit). Returns 0 when the file has its new name.
int rename_file_with_text(const char *path, const char *text, uint32_t text_length, uint32_t start,
                          const char *new_extension, int keep_extension, uint32_t name_length_hint);
// The same for 16-bit little-endian text, without a new extension.
int rename_file_with_text16(const char *path, const char *text, uint32_t text_length, uint32_t start,
                            int keep_extension, uint32_t name_length_hint);

// Where the two helpers above left a file, for the finishing that ran a format's rename
// step: reset before the step, then rename_outcome gives the path the file at path has
// now (path itself when no helper moved it) and returns 0, or returns the error of a
// move that failed for another reason than a name already taken (the file stays at
// path). Per thread.
void rename_outcome_reset();
int rename_outcome(const std::string &path, std::string *where);
