#pragma once
// The text modules' shared routines: the set of byte values that count as text, the
// conversion of UTF-8 into the 8-bit text the content checks search, the length of a
// run of text, and the block checks that follow a text until it stops being text.
// The content check ("txt"), the known heads ("tx?") and the preference files ("win")
// use them.
#include <cstddef>
#include <cstdint>

#include "file_recovery/carve/carved_file.h"

// The content check looks at no more than this many bytes of a block.
#define TXT_LOOK_MAX 2048u

// True for the 162 byte values that count as text (tab, line ends, printable ASCII
// and letters and punctuation of the Western code page). Above 255: never.
bool is_text_char(int value);

// Converts UTF-8 (and 8-bit Western text) into lower-cased 8-bit text: at most length
// input bytes are read and at most length characters written to output, which must
// hold length + 1 bytes; the output is NUL-terminated. Stops at a NUL, at a sequence
// it does not map and at a character outside the text set. Returns the number of
// input bytes converted.
size_t utf8_to_8bit(uint8_t *output, const uint8_t *input, size_t length);

// Converts UTF-16 text (little- or big-endian, no mark) into UTF-8: at most length input
// bytes are read; output must hold length / 2 * 3 bytes. Stops at a NUL, at a surrogate
// that is not half of a pair and at U+FFFE and U+FFFF. Returns the bytes written.
size_t utf16_to_utf8(uint8_t *output, const uint8_t *input, size_t length, bool big_endian);

// Length of the leading run of data that is text: single bytes of the text set and
// well-formed UTF-8 sequences of 2 to 4 bytes (no overlong form, no surrogate, at most
// U+10FFFF, no C1 control). A sequence cut off by the length counts as far as it goes.
// Never reads past length.
size_t utf8_valid_length(const uint8_t *data, size_t length);

// First occurrence of needle that starts at or before last_start, or null.
const uint8_t *txt_memmem(const uint8_t *data, size_t length, const uint8_t *needle, size_t needle_length,
                          size_t last_start);

// Block checks (window of the previous and the new block). The run of text in the new
// block ends the file where it stops; the html check first looks for "</html>".
int block_check_txt(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
int block_check_html(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
// The same for UTF-16 texts: their run is one of characters of the text set below 128,
// from U+00A0 up (surrogates in pairs, U+FFFE and U+FFFF aside) and a NUL ends it.
int block_check_txt_utf16le(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
int block_check_txt_utf16be(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);

// The run of text in the new block of a window (2 x B bytes): where a UTF-8 sequence
// begun in the previous block reaches into it, the run starts after that sequence;
// skip bytes at the block start are passed over (a byte-order mark). Returns the run
// length counted from the block start; *ended_by_nul tells whether a NUL ended it.
uint32_t txt_block_run(const uint8_t *buffer, uint32_t blocksize, uint64_t file_size, uint32_t skip,
                       bool *ended_by_nul);
// The new expected size and the result of a block check from its run of text (skip
// bytes at its start, which do not count as evidence of text).
int txt_block_end(carved_file_t *file, uint32_t blocksize, uint32_t run, uint32_t skip, bool ended_by_nul);
// Length of the line end (LF, CR LF or CR) at data[at], looking no further than size.
uint32_t txt_line_end_length(const uint8_t *data, uint64_t size, uint64_t at);
// Markers that end a file (closing tags, end-of-file comments) are handled in the
// window where two bytes follow them, so that their line end is seen, and never
// where they start before the file: the first window index a marker of this length
// may start at, and whether one at index k is handled in this window.
uint64_t txt_marker_first(uint32_t blocksize, uint64_t file_size, uint32_t marker_length);
bool txt_marker_handled(uint32_t blocksize, uint64_t file_size, uint64_t k, uint32_t marker_length);
// Window index of the first occurrence of marker that a block check of a file at
// file_size handles in this window, or -1. It is compared as given, or without regard
// to ASCII case (the marker is then given in lower case and starts with no letter).
int64_t txt_block_find_marker(const uint8_t *buffer, uint32_t blocksize, uint64_t file_size, const char *marker,
                              uint32_t marker_length, bool ignore_case);

// Armoured texts (base64 between "-----BEGIN ...-----" and "-----END ...-----" lines,
// after comment lines ('#' first) and blank lines if any): whether the n bytes of text
// at text start one, and the block check that ends it after its last END line.
bool txt_armoured(const uint8_t *text, size_t n);
int block_check_txt_armour(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);

// True when the file in progress is a mail folder ("tx?" of extension "mbox"): the
// headers every message of it repeats start no file inside it.
bool txt_mbox_in_progress(const carved_file_t *in_progress);

// The content check and the mail message's checks: the message runs to the length
// its first line gives, then to the end of the property list after it.
int header_check_txt(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,
                     const carved_file_t *in_progress, carved_file_t *new_file);
int block_check_emlx(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
void final_check_emlx(carved_file_t *file);
// Texts that start with a byte-order mark (UTF-8, UTF-16 of either byte order): judged
// by their content after it, as the content check judges other texts.
int header_check_txt_bom(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,
                         const carved_file_t *in_progress, carved_file_t *new_file);

// Checks of the known heads ("tx?").
int header_check_txt_head(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,
                          const carved_file_t *in_progress, carved_file_t *new_file);
int header_check_dc(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,
                    const carved_file_t *in_progress, carved_file_t *new_file);
int header_check_ers(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,
                     const carved_file_t *in_progress, carved_file_t *new_file);
int header_check_html(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,
                      const carved_file_t *in_progress, carved_file_t *new_file);
int header_check_ics(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,
                     const carved_file_t *in_progress, carved_file_t *new_file);
int header_check_mbox(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,
                      const carved_file_t *in_progress, carved_file_t *new_file);
int header_check_pm(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,
                    const carved_file_t *in_progress, carved_file_t *new_file);
int header_check_rtf(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,
                     const carved_file_t *in_progress, carved_file_t *new_file);
int header_check_smil(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,
                      const carved_file_t *in_progress, carved_file_t *new_file);
int header_check_stl_text(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,
                          const carved_file_t *in_progress, carved_file_t *new_file);
int header_check_xml(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,
                     const carved_file_t *in_progress, carved_file_t *new_file);
int header_check_ttd(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,
                     const carved_file_t *in_progress, carved_file_t *new_file);
int header_check_xmp(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,
                     const carved_file_t *in_progress, carved_file_t *new_file);
int block_check_ttd(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
// RTF: up to the brace that closes the outer group and the line end after it.
int block_check_rtf(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
// Written files only: cut after the last closing tag and the line end after it.
void final_check_xml(carved_file_t *file);
void final_check_svg(carved_file_t *file);
void final_check_smil(carved_file_t *file);
void final_check_ers(carved_file_t *file);

// PostScript (followed to its "%%EOF", embedded documents skipped) and the preference
// files (followed while they are UTF-8 text).
int header_check_ps(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,
                    const carved_file_t *in_progress, carved_file_t *new_file);
int block_check_ps(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
int header_check_win(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,
                     const carved_file_t *in_progress, carved_file_t *new_file);
int block_check_win(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
