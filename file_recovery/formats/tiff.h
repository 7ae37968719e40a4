#pragma once
// TIFF routines that several formats share: a tag's value and the picture's date in a
// header block (the TIFF, camera-raw, JPEG and JPEG XR modules), and the final check
// that walks a written TIFF-structured file.
// Implemented in tiff_tags.cpp, tiff_final.cpp, fmt_tif.cpp, fmt_rw2.cpp and fmt_orf.cpp.
#include <cstdint>

#include "file_recovery/carve/carved_file.h"

enum : uint16_t {
    TIFF_TAG_MAKE = 271,
    TIFF_TAG_STRIP_OFFSETS = 273,
    TIFF_TAG_STRIP_BYTE_COUNTS = 279,
    TIFF_TAG_DATE_TIME = 306,
    TIFF_TAG_TILE_OFFSETS = 324,
    TIFF_TAG_TILE_BYTE_COUNTS = 325,
    TIFF_TAG_SUB_IFDS = 330,
    TIFF_TAG_JPEG_OFFSET = 513,
    TIFF_TAG_JPEG_LENGTH = 514,
    TIFF_TAG_PRIVATE_IFD = 33424,
    TIFF_TAG_EXIF_IFD = 34665,
    TIFF_TAG_GPS_IFD = 34853,
    TIFF_TAG_DATE_TIME_ORIGINAL = 36867,
    TIFF_TAG_DATE_TIME_DIGITIZED = 36868,
    TIFF_TAG_INTEROP_IFD = 40965,
    TIFF_TAG_IMAGE_OFFSET = 48320,
    TIFF_TAG_IMAGE_BYTE_COUNT = 48321,
    TIFF_TAG_ALPHA_OFFSET = 48322,
    TIFF_TAG_ALPHA_BYTE_COUNT = 48323,
    TIFF_TAG_DNG_VERSION = 50706,
};

// Bytes of one value of a field type.
uint32_t tiff_type_size(uint16_t type);

// Looks for a tag in IFD0, then in the EXIF IFD that IFD0 points to, then in the next
// IFD, reading only inside the block. On a match returns 1 and sets *value to the
// entry's value field, which is the value's offset from the block start when the value
// does not fit in the field; the caller checks that offset against the block.
int tiff_le_find_tag(const uint8_t *block, uint64_t size, uint16_t tag, uint32_t *value);
int tiff_be_find_tag(const uint8_t *block, uint64_t size, uint16_t tag, uint32_t *value);

// Seconds since 1970 (local time) of the block's date of capture, of digitising or of
// the file, the first present; 0 when there is none.
uint64_t tiff_get_date(const uint8_t *block, uint64_t size);

// Written files only: walks the IFDs of the file behind file->handle; the size
// becomes the end of the last IFD or data they reference (for TIFF and the raw kinds
// whose structure ends there), or 0 when the walk fails or points past the written
// size. Strip and tile arrays may be of type SHORT or LONG.
void final_check_tiff(carved_file_t *file);

// The most IFDs one final check reads: pointer arrays can fan out, and a hostile file
// must not make the walk read without end.
#define TIFF_WALK_IFD_BUDGET 1024u

// Accepts a TIFF-structured file: the new record reset, its extension, the picture's
// date from the header block and the TIFF final check. Returns 1.
int tiff_header_accept(carved_file_t *new_file, const char *extension, const uint8_t *buffer,
                       uint32_t buffer_size);
// The same for a little-endian file with its own magic, once its first IFD's offset
// (u32 at 4) is at least 8; else 0.
int tiff_le_header_accept(carved_file_t *new_file, const char *extension, const uint8_t *buffer,
                          uint32_t buffer_size);

// Header checks of the TIFF and camera-raw modules ("tif", "rw2", "orf").
int header_check_tiff_be(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,
                         const carved_file_t *in_progress, carved_file_t *new_file);
int header_check_tiff_le(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,
                         const carved_file_t *in_progress, carved_file_t *new_file);
int header_check_rw2(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,
                     const carved_file_t *in_progress, carved_file_t *new_file);
int header_check_orf_iirs(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,
                          const carved_file_t *in_progress, carved_file_t *new_file);
int header_check_orf_iiro(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,
                          const carved_file_t *in_progress, carved_file_t *new_file);
