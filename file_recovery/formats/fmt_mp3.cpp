// MPEG audio: an ID3v2 tag, or two or more consecutive Layer II or III frames, start a
// stream; its block checks follow it to its end.
#include "file_recovery/formats/mp3.h"

#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/audio.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

#define MP3_MIN_SIZE 287
// Frames are walked in this many bytes at the start of the buffer.
#define MP3_HEADER_WALK 2048u

static const uint8_t mp3_id3[] = {'I', 'D', '3'};
// Layer III of MPEG-1, MPEG-2 and MPEG-2.5, with and without protection.
static const uint8_t mp3_sync[][2] = {
    {0xFF, 0xFA}, {0xFF, 0xFB}, {0xFF, 0xF2}, {0xFF, 0xF3}, {0xFF, 0xE2}, {0xFF, 0xE3},
};

int header_check_mp3_id3(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                         carved_file_t *new_file)
{
    uint64_t size = 0;
    // A FLAC stream behind the tag is the FLAC row's.
    if (!id3v2_tag_length(buffer, buffer_size, &size) || flac_stream_at(buffer, buffer_size, size))
        return 0;
    carved_file_reset(new_file);
    new_file->extension = "mp3";
    new_file->expected_size = expected_size_clamp(&format_mp3, size);
    new_file->min_size = MP3_MIN_SIZE;
    new_file->block_check = block_check_mp3_id3;
    new_file->final_check = final_check_expected_size;
    return 1;
}

int header_check_mp3(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *in_progress,
                     carved_file_t *new_file)
{
    if (!in_bounds(buffer_size, 0, 6))
        return 0;
    if (in_progress->stat != nullptr) {
        const format_desc_t *d = in_progress->stat->descriptor;
        // Frames inside a stream or a Matroska file never start a file of their own,
        // nor frames inside a file whose own walk (or announced length) puts its end
        // beyond this block's start: MP3 audio in a movie, say.
        if (d == &format_mp3 || d == &format_mkv)
            return 0;
        if (in_progress->block_check != nullptr && in_progress->expected_size > in_progress->size)
            return 0;
        // Picture data in which the header pattern repeats at once.
        if (d == &format_tif && buffer[3] == 0xFF && buffer[4] == buffer[1] && buffer[5] == buffer[2])
            return 0;
    }
    uint64_t pos = 0;
    uint32_t frames = 0;
    while (pos + 1 < MP3_HEADER_WALK && pos + 1 < buffer_size) {
        if (!in_bounds(buffer_size, pos, 3) || buffer[pos] != 0xFF)
            return 0;
        const uint32_t length = mp3_frame_length(buffer[pos + 1], buffer[pos + 2]);
        if (length == 0)
            return 0;
        frames++;
        pos += length;
    }
    if (frames < 2)
        return 0;
    const uint32_t blocksize = new_file->blocksize;
    carved_file_reset(new_file);
    new_file->extension = "mp3";
    new_file->min_size = MP3_MIN_SIZE;
    // The walk's end is where the block check goes on. Without a block check (blocks
    // too small to see a header whole) the stream grows to the next file and is
    // exported as carved, so no expected size is kept.
    if (blocksize >= 16) {
        new_file->expected_size = pos;
        new_file->block_check = block_check_mp3;
        new_file->final_check = final_check_expected_size;
    }
    return 1;
}

void register_signatures_mp3(format_stat_t *stat)
{
    register_signature(0, mp3_id3, sizeof(mp3_id3), header_check_mp3_id3, stat);
    for (const auto &sync : mp3_sync)
        register_signature(0, sync, sizeof(sync), header_check_mp3, stat);
}

const format_desc_t format_mp3 = {
    "mp3",
    "MP3 audio (MPEG ADTS, layer III, v1)",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_mp3};
