#pragma once
// The video modules (MPEG program and transport streams, atom-based movies, Matroska,
// DV and the other video and camera formats) and the audio and video project files:
// their checks and renames.
#include <cstddef>
#include <cstdint>

#include "file_recovery/carve/carved_file.h"

#define VIDEO_HEADER_CHECK(name)                                                                                   \
    int header_check_##name(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,                       \
                            const carved_file_t *in_progress, carved_file_t *new_file)
#define VIDEO_BLOCK_CHECK(name) int block_check_##name(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)

// MPEG program streams. Length of the header or packet whose start code is at p (size
// bytes there), 0 when none valid starts there.
uint32_t mpg_header_size(const uint8_t *p, uint64_t size);
VIDEO_HEADER_CHECK(mpg_pack);
VIDEO_HEADER_CHECK(mpg_system);
VIDEO_HEADER_CHECK(mpg_sequence);
VIDEO_HEADER_CHECK(mpg_extension);
VIDEO_BLOCK_CHECK(mpg);

// MPEG transport streams: 192-byte packets (time stamp and packet) and 188-byte ones.
VIDEO_HEADER_CHECK(m2ts);
VIDEO_HEADER_CHECK(ts);
VIDEO_BLOCK_CHECK(m2ts);
VIDEO_BLOCK_CHECK(ts);
void rename_m2ts(const char *path);
void rename_ts(const char *path);
// Renames a written stream after the packet identifier of its first packet, whose
// header starts at packet_at in the first packet_length bytes ("pid_%u").
void ts_rename_pid(const char *path, uint32_t packet_length, uint32_t packet_at);

// Atom-based movies, and JPEG 2000 files (boxes of their own after the file type).
VIDEO_HEADER_CHECK(mov);
VIDEO_BLOCK_CHECK(mov);
VIDEO_BLOCK_CHECK(jp2);
void rename_mov(const char *path);

// Matroska. Length in bytes of the variable-length integer at data (available bytes
// there), its value in *value; -1 when its first byte is 0 or it does not fit.
int ebml_read_number(const uint8_t *data, uint64_t available, uint64_t *value);
VIDEO_HEADER_CHECK(mkv);

// DV frames of the 625- and 525-line systems.
VIDEO_HEADER_CHECK(dv);
VIDEO_BLOCK_CHECK(dv_625);
VIDEO_BLOCK_CHECK(dv_525);
void final_check_dv_625(carved_file_t *file);
void final_check_dv_525(carved_file_t *file);

VIDEO_HEADER_CHECK(dad);
VIDEO_BLOCK_CHECK(dad);
VIDEO_HEADER_CHECK(r3d);
VIDEO_HEADER_CHECK(r3d_v2);
VIDEO_BLOCK_CHECK(r3d);
void rename_r3d(const char *path);
VIDEO_HEADER_CHECK(tivo);
VIDEO_BLOCK_CHECK(tivo);
void final_check_tivo(carved_file_t *file);
VIDEO_HEADER_CHECK(mxf);
VIDEO_HEADER_CHECK(bim);
VIDEO_HEADER_CHECK(wnk);

// Streaming containers, Flash, camera raw video and disc files.
VIDEO_HEADER_CHECK(asf);
VIDEO_HEADER_CHECK(flv);
VIDEO_BLOCK_CHECK(flv);
void final_check_flv(carved_file_t *file);
VIDEO_HEADER_CHECK(swc);
VIDEO_HEADER_CHECK(swf);
// The signed field of width bits at bit *cursor (big-endian bit order) in data of
// size bytes; *cursor moves past it. false when the field runs past the data.
bool swf_read_sbits(const uint8_t *data, uint64_t size, uint64_t *cursor, uint32_t width, int32_t *value);
VIDEO_HEADER_CHECK(mlv);
VIDEO_BLOCK_CHECK(mlv);
void final_check_mlv(carved_file_t *file);
// True when the four bytes are ASCII letters and digits.
bool mlv_is_alnum4(const uint8_t *p);
VIDEO_HEADER_CHECK(rm);
VIDEO_HEADER_CHECK(wtv);
VIDEO_HEADER_CHECK(ifo);
VIDEO_HEADER_CHECK(ari);

// Audio and video project files and scores.
VIDEO_HEADER_CHECK(veg);
VIDEO_HEADER_CHECK(fcp);
VIDEO_HEADER_CHECK(all);
VIDEO_HEADER_CHECK(als);
VIDEO_BLOCK_CHECK(als);
void final_check_als(carved_file_t *file);
VIDEO_HEADER_CHECK(lso);
VIDEO_BLOCK_CHECK(lso);
void final_check_lso(carved_file_t *file);
VIDEO_HEADER_CHECK(exs);
void rename_exs(const char *path);
VIDEO_HEADER_CHECK(mus);
VIDEO_BLOCK_CHECK(mus);
void final_check_mus(carved_file_t *file);
VIDEO_HEADER_CHECK(gp5);
VIDEO_BLOCK_CHECK(gp5);
void final_check_gp5(carved_file_t *file);

// The first bytes of a written file, for the renames: the bytes read, or -1 when the
// file can't be opened.
int64_t video_written_head(const char *path, void *buffer, size_t length);

#undef VIDEO_HEADER_CHECK
#undef VIDEO_BLOCK_CHECK
