// MPEG audio frame headers: the sample-rate and bit-rate tables of MPEG-1, MPEG-2 and
// MPEG-2.5 and the frame length they give.
#include "file_recovery/formats/mp3.h"

#include "file_recovery/formats/format_read.h"

// Version bits (byte 1, bits 4-3): 0 MPEG-2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1.
static uint32_t mp3_version(uint8_t b1)
{
    return (b1 >> 3) & 3u;
}

uint32_t mp3_layer(uint8_t b1)
{
    // Layer bits (byte 1, bits 2-1): 1 Layer III, 2 Layer II, 3 Layer I.
    const uint32_t bits = (b1 >> 1) & 3u;
    return bits == 0 ? 0 : 4 - bits;
}

uint32_t mp3_sample_rate(uint8_t b1, uint8_t b2)
{
    static const uint32_t rates[4][4] = {
        {11025, 12000, 8000, 0}, // MPEG-2.5
        {0, 0, 0, 0},            // reserved
        {22050, 24000, 16000, 0},
        {44100, 48000, 32000, 0},
    };
    return rates[mp3_version(b1)][(b2 >> 2) & 3u];
}

uint32_t mp3_bit_rate(uint8_t b1, uint8_t b2)
{
    static const uint32_t mpeg1[3][16] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    };
    // MPEG-2 and MPEG-2.5: Layer I has its own row, Layers II and III share one.
    static const uint32_t mpeg2[2][16] = {
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
    };
    const uint32_t layer = mp3_layer(b1);
    const uint32_t version = mp3_version(b1);
    const uint32_t index = b2 >> 4;
    if (layer == 0 || version == 1)
        return 0;
    if (version == 3)
        return mpeg1[layer - 1][index];
    return mpeg2[layer == 1 ? 0 : 1][index];
}

uint32_t mp3_frame_length(uint8_t b1, uint8_t b2)
{
    const uint32_t sample_rate = mp3_sample_rate(b1, b2);
    const uint32_t bit_rate = mp3_bit_rate(b1, b2);
    const uint32_t layer = mp3_layer(b1);
    if (sample_rate == 0 || bit_rate == 0 || layer < 2)
        return 0;
    const uint32_t padding = (b2 >> 1) & 1u;
    // Layer III of MPEG-2 and MPEG-2.5 has half as many samples per frame.
    const uint32_t factor = layer == 3 && mp3_version(b1) != 3 ? 72000 : 144000;
    return factor * bit_rate / sample_rate + padding;
}

bool id3v2_tag_length(const uint8_t *buffer, uint32_t buffer_size, uint64_t *length)
{
    if (!bytes_at(buffer, buffer_size, 0, "ID3", 3) || !in_bounds(buffer_size, 0, 10))
        return false;
    const uint8_t version = buffer[3];
    if (version < 2 || version > 4 || buffer[4] != 0)
        return false;
    // The size is synchsafe: seven bits a byte.
    *length = (uint64_t{buffer[6] & 0x7Fu} << 21 | uint64_t{buffer[7] & 0x7Fu} << 14 |
               uint64_t{buffer[8] & 0x7Fu} << 7 | (buffer[9] & 0x7Fu)) +
              10;
    if (version == 4 && (buffer[5] & 0x10) != 0)
        *length += 10; // the footer
    return true;
}
