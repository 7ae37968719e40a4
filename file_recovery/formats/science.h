#pragma once
// The scientific, medical and instrument data modules: their checks, and the FITS
// header reading the header and block checks share.
#include <cstdint>

#include "file_recovery/carve/carved_file.h"

#define SCIENCE_HEADER_CHECK(name)                                                                                 \
    int header_check_##name(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,                       \
                            const carved_file_t *in_progress, carved_file_t *new_file)
SCIENCE_HEADER_CHECK(fcs);
SCIENCE_HEADER_CHECK(hdf);
SCIENCE_HEADER_CHECK(ddf);
SCIENCE_HEADER_CHECK(sp3);
SCIENCE_HEADER_CHECK(idx);
SCIENCE_HEADER_CHECK(spe);
SCIENCE_HEADER_CHECK(dbn);
SCIENCE_HEADER_CHECK(fwd);
SCIENCE_HEADER_CHECK(gct);
SCIENCE_HEADER_CHECK(pzf);
SCIENCE_HEADER_CHECK(fits);
SCIENCE_HEADER_CHECK(dcm);
SCIENCE_HEADER_CHECK(mat);
SCIENCE_HEADER_CHECK(pds);
#undef SCIENCE_HEADER_CHECK

// Flow cytometry header fields: 8 characters, spaces only before the first digit;
// anything else reads 0.
uint64_t fcs_field(const uint8_t *p);

// Written files only: the chain of data-descriptor blocks; the size becomes the end
// of the last block or data element they name plus the byte the library leaves after
// it, 0 when that end lies past what was written.
void final_check_hdf(carved_file_t *file);

// Records of 48 bytes, each starting with "RT60"; the file ends before the first
// that does not.
int block_check_idx(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);

// Ends at the 17-byte footer (fifteen FF, 01, 40); the written file at its last one.
int block_check_pzf(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
void final_check_pzf(carved_file_t *file);

// FITS: 80-byte cards, a header ends with its "END " card and is padded to 2880
// bytes, as is the data after it.
#define FITS_CARD 80u
#define FITS_RECORD 2880u

// The integer after a card's '=' (its magnitude: a minus sign is skipped); false when
// the card has no '=' or no digits there, or the value does not fit in 64 bits.
bool fits_card_value(const uint8_t *card, uint64_t *value);

// A header being read card by card: the product of |BITPIX| / 8 and the axis lengths
// so far, and how the reading ended.
enum fits_parse_end_t : int {
    FITS_PARSE_MORE = 0,     // the buffer ended before the END card: go on from *offset
    FITS_PARSE_END = 1,      // *offset is the END card's offset
    FITS_PARSE_OVERFLOW = 2, // a value or the product does not fit in 64 bits
};
// Reads the cards at *offset, *offset + 80, ... that lie wholly in the buffer and
// multiplies *product by their sizes (NAXIS = 0 makes it 0); a CREA_DAT card sets the
// record's time. *offset stays on the END card, or on the first card the buffer does
// not hold whole.
fits_parse_end_t fits_parse_cards(const uint8_t *buffer, uint64_t buffer_size, carved_file_t *file, uint64_t *offset,
                                  uint64_t *product);
// The data size of the unit whose header starts at *offset, with *offset left on its
// END card: 1 when *offset is not inside the buffer; 0 (and *offset the buffer length)
// when the buffer does not hold the header up to its END card or a size overflows.
uint64_t fits_parse_header(const uint8_t *buffer, uint64_t buffer_size, carved_file_t *file, uint64_t *offset);

// The chain of extension units after the primary one; the record's expected size is
// the offset of the next unit.
int block_check_fits(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
