#pragma once
// The audio and music modules other than MPEG audio: their checks, and what several of
// them share.
#include <cstdint>

#include "file_recovery/carve/carved_file.h"

// Digital Speech Standard headers (versions 1 and 2): digits at 38-61, the time from
// the first twelve.
int dss_header_accept(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *new_file, const char *extension,
                      uint64_t min_size);

// FLAC: the walk to the end of the last frame (flac_frames.cpp), started from the
// STREAMINFO's total samples, largest block size and bits per sample, at base ("fLaC"'s
// file offset: past an ID3v2 tag that taggers put before the stream, else 0).
void flac_walk_start(carved_file_t *file, uint64_t total_samples, uint16_t max_block, uint8_t bits, uint32_t base);
// True when a FLAC stream ("fLaC" and the header of its first metadata block) starts at
// offset at of the buffer.
bool flac_stream_at(const uint8_t *buffer, uint32_t buffer_size, uint64_t at);
int block_check_flac(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);

#define AUDIO_HEADER_CHECK(name)                                                                                   \
    int header_check_##name(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,                       \
                            const carved_file_t *in_progress, carved_file_t *new_file)
AUDIO_HEADER_CHECK(flac);
AUDIO_HEADER_CHECK(ra);
AUDIO_HEADER_CHECK(it);
AUDIO_HEADER_CHECK(dss);
AUDIO_HEADER_CHECK(ds2);
AUDIO_HEADER_CHECK(flp);
AUDIO_HEADER_CHECK(ptb);
AUDIO_HEADER_CHECK(itu);
AUDIO_HEADER_CHECK(wv);
AUDIO_HEADER_CHECK(ogg);
AUDIO_HEADER_CHECK(amr);
AUDIO_HEADER_CHECK(mid);
AUDIO_HEADER_CHECK(xm);
AUDIO_HEADER_CHECK(au);
AUDIO_HEADER_CHECK(aif);
AUDIO_HEADER_CHECK(caf);
AUDIO_HEADER_CHECK(ape);
AUDIO_HEADER_CHECK(gsm);
AUDIO_HEADER_CHECK(rx2);
#undef AUDIO_HEADER_CHECK

// Cursor walks: the record's expected size is the file offset of the next record.
int block_check_wv(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file); // blocks and tags
int block_check_ogg(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file); // pages
int block_check_amr(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file); // frames
int block_check_mid(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file); // tracks
int block_check_caf(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file); // chunks
int block_check_gsm(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file); // frames

// Written files only. MIDI: the tracks the header announces; the size becomes the end
// of the last one, 0 when they are not all there.
void final_check_mid(carved_file_t *file);
// FastTracker II modules: the patterns and instruments the header announces, with the
// instruments' samples; the size becomes their end, 0 (with the size reached as error
// offset) when the walk loses its way or runs past what was written. The steps read
// the element at *size and grow *size past it; 0 on success, -1 on failure (*at: the
// offset of the failure).
void final_check_xm(carved_file_t *file);
int xm_parse_pattern(carved_file_t *file, uint64_t *size, uint64_t *at);
int xm_parse_instrument(carved_file_t *file, uint64_t *size, uint64_t *at);
