// FLAC audio: "fLaC" and the header of its first metadata block (STREAMINFO, last or
// not), at the start or behind an ID3v2 tag, as taggers that write ID3 to any file put
// one there. The frames that follow carry no length: when the STREAMINFO gives the
// total of samples, the metadata blocks and frames are walked to the end of the last
// frame (flac_frames.cpp); without it a stream grows to the next file found or to the
// format's maximum size.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/audio.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"
#include "file_recovery/formats/mp3.h"

static const uint8_t flac_magic[] = {'f', 'L', 'a', 'C', 0x00};
static const uint8_t flac_magic_last[] = {'f', 'L', 'a', 'C', 0x80};
static const uint8_t flac_id3[] = {'I', 'D', '3'};

bool flac_stream_at(const uint8_t *buffer, uint32_t buffer_size, uint64_t at)
{
    return bytes_at(buffer, buffer_size, at, flac_magic, 4) && in_bounds(buffer_size, at, 5) &&
           (buffer[at + 4] & 0x7F) == 0;
}

// The stream whose "fLaC" stands at offset base of the buffer.
static int flac_accept(const uint8_t *buffer, uint32_t buffer_size, uint64_t base, carved_file_t *new_file)
{
    if (!in_bounds(buffer_size, base, 8))
        return 0;
    const uint8_t *stream = buffer + base;
    // The first block's 24-bit length and the magic before it.
    const uint64_t first_block = uint64_t{stream[5]} << 16 | uint64_t{stream[6]} << 8 | stream[7];
    carved_file_reset(new_file);
    new_file->extension = "flac";
    new_file->min_size = base + first_block + 4;
    // STREAMINFO (34 bytes from 8): largest block size at 10; from 18 the sample rate
    // (20 bits), channels (3), bits per sample - 1 (5) and the total of samples (36).
    uint16_t max_block = 0;
    uint32_t total_low = 0;
    if (first_block == 34 && read_be16(buffer, buffer_size, base + 10, &max_block) &&
        read_be32(buffer, buffer_size, base + 22, &total_low)) {
        const uint64_t total = uint64_t{stream[21] & 0x0Fu} << 32 | total_low;
        const uint8_t bits = static_cast<uint8_t>(((stream[20] & 1) << 4 | stream[21] >> 4) + 1);
        if (total != 0 && max_block >= 16) {
            flac_walk_start(new_file, total, max_block, bits, static_cast<uint32_t>(base));
            new_file->block_check = block_check_flac;
        }
    }
    return 1;
}

int header_check_flac(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                      carved_file_t *new_file)
{
    return flac_accept(buffer, buffer_size, 0, new_file);
}

// A FLAC file that starts with an ID3v2 tag: the tag is the file's, and the stream is
// walked from right after it. A tag that runs past the buffer hides what follows it.
static int header_check_flac_id3(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                                 carved_file_t *new_file)
{
    uint64_t length = 0;
    if (!id3v2_tag_length(buffer, buffer_size, &length) || !flac_stream_at(buffer, buffer_size, length))
        return 0;
    return flac_accept(buffer, buffer_size, length, new_file);
}

void register_signatures_flac(format_stat_t *stat)
{
    register_signature(0, flac_magic, sizeof(flac_magic), header_check_flac, stat);
    register_signature(0, flac_magic_last, sizeof(flac_magic_last), header_check_flac, stat);
    register_signature(0, flac_id3, sizeof(flac_id3), header_check_flac_id3, stat);
}

const format_desc_t format_flac = {"flac", "FLAC audio", 0, 1572864000, 1, 1, register_signatures_flac};
