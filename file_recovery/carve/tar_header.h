#pragma once
// What makes a 512-byte record a tar header. The header search asks it of the record
// before each block while a tar archive is in progress; the tar module asks it when it
// starts an archive and when it walks one. Implemented in tar_header.cpp.
#include <cstdint>

// An octal number in a header field: leading spaces, digits, then a NUL, a space or
// the field's end. False when there is no digit or another byte.
bool tar_octal(const uint8_t *field, unsigned length, uint64_t *value);

// True when the stored checksum is the sum of the header's bytes with its own field
// counted as spaces (unsigned, or signed as some archivers sum).
bool tar_checksum_holds(const uint8_t *header);

// True for a header of the old format, which has no magic: a name, octal numeric
// fields, a type the old format knows, and a checksum that holds.
bool tar_v7_header(const uint8_t *record);

// True when the record carries a POSIX or GNU magic at 257, or is an old-format header.
bool tar_record_is_header(const uint8_t *record);
