#pragma once
// MPEG audio: streams found by their ID3v2 tag or by a run of frame headers, then
// followed frame by frame with the tags that may trail them (APE, ID3v1, Lyrics3,
// MusicMatch), so that a carved stream ends where its last tag ends.
#include <cstdint>

#include "file_recovery/carve/carved_file.h"

// Frame header fields from its second and third bytes (the first is 0xFF).
// Sample rate in Hz, 0 for a reserved version or index.
uint32_t mp3_sample_rate(uint8_t b1, uint8_t b2);
// Bit rate in kbit/s, 0 for free format, index 15 or a reserved layer.
uint32_t mp3_bit_rate(uint8_t b1, uint8_t b2);
// 1, 2 or 3 for Layer I, II or III; 0 for the reserved layer.
uint32_t mp3_layer(uint8_t b1);
// Length of the frame in bytes; 0 when the header gives none (a rate of 0, Layer I,
// whose frames are not followed, or the reserved layer).
uint32_t mp3_frame_length(uint8_t b1, uint8_t b2);

// Length of the ID3v2 tag (version 2 to 4) at the buffer's start: its header, its
// synchsafe size and a version 4 footer. False when no such tag starts there.
bool id3v2_tag_length(const uint8_t *buffer, uint32_t buffer_size, uint64_t *length);

int header_check_mp3_id3(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,
                         const carved_file_t *in_progress, carved_file_t *new_file);
int header_check_mp3(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,
                     const carved_file_t *in_progress, carved_file_t *new_file);

// The record's expected size is the cursor: the file offset of the next frame or tag.
// The padding after an ID3v2 tag, then the frames and trailing tags.
int block_check_mp3_id3(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
int block_check_mp3(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
// Stages of a trailing tag too long for one window: the cursor stays on the tag's
// first byte while its end is looked for as the blocks pass (Lyrics3), or while its
// fields are read one after another (MusicMatch; offset_ok is then the offset of the
// next field).
int block_check_mp3_lyrics(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
int block_check_mp3_mm_image(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
int block_check_mp3_mm_version(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
int block_check_mp3_mm_meta(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);

// Length of a MusicMatch tag starting at index in a buffer of length bytes, or 0 when
// none starts there or its end lies beyond the buffer.
uint64_t mp3_trailing_tag_size(const uint8_t *buffer, uint64_t index, uint64_t length);

// Following a MusicMatch tag over bytes that come into view a window at a time.
enum mp3_mm_stage_t : uint32_t {
    MP3_MM_HEAD,    // at the tag's start: optional header, image extension
    MP3_MM_IMAGE,   // at the image's 32-bit length
    MP3_MM_VERSION, // at the version block after the image
    MP3_MM_META,    // at the meta-data, whose length tells the version
};
enum : int { MP3_MM_NONE, MP3_MM_DONE, MP3_MM_MORE };
// Reads the fields of the tag at *at as long as the bytes [first, first + length)
// of the file, held in data, have them: MP3_MM_DONE with *at the tag's end,
// MP3_MM_NONE when the bytes are not such a tag, MP3_MM_MORE (with *stage and *at
// where to go on) when later bytes are needed.
int mp3_mm_follow(const uint8_t *data, uint64_t first, uint64_t length, mp3_mm_stage_t *stage, uint64_t *at);
// Makes the record wait for the tag's next field at file offset at: the stage's block
// check, with at in offset_ok (the cursor stays on the tag's first byte).
void mp3_mm_wait(carved_file_t *file, mp3_mm_stage_t stage, uint64_t at);
