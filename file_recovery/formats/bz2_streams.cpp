// Where a bzip2 file ends: the stream's blocks and its end-of-stream marker are found
// by their 48-bit magics, which lie at any bit position; the marker is followed by the
// stream's CRC, which must equal the one combined from the blocks' CRCs. The file ends
// with the byte that holds the CRC's last bit, or goes on into a stream that follows
// at once. Nothing is decompressed. A stream whose CRC doesn't match keeps no end and
// runs to the next file found.
#include "file_recovery/formats/archives.h"
#include "file_recovery/formats/block_window.h"

#include <cstring>

namespace {

const uint64_t bz2_block_magic = 0x314159265359ull;
const uint64_t bz2_end_magic = 0x177245385090ull;
const uint64_t bz2_magic_mask = 0xFFFFFFFFFFFFull;
// A magic starting in byte i, at any bit, and the 32-bit CRC after it lie in bytes
// i .. i + 10.
const uint64_t bz2_marker_bytes = 11;
// "BZh", the block-size digit and the first block's magic: a stream's head.
const uint64_t bz2_head_length = 10;

enum : uint8_t { BZ2_SCANNING, BZ2_BETWEEN, BZ2_NO_END };

struct bz2_walk_t {
    uint64_t scanned;    // file offset: markers starting in earlier bytes have been seen
    uint64_t stream_end; // end of the last whole stream
    uint32_t crc;        // the stream's CRC combined from its blocks' so far
    uint8_t phase;
};

// The two bytes after the one a magic starts in, for each magic and bit position: a
// magic of bit position s can start in byte i only when bytes i + 1 and i + 2 are its
// ones (bit s of the masks for the block magic, bit 8 + s for the end marker).
struct bz2_next_bytes_t {
    uint16_t second[256] = {};
    uint16_t third[256] = {};
    bz2_next_bytes_t()
    {
        const uint64_t magics[2] = {bz2_block_magic, bz2_end_magic};
        for (unsigned k = 0; k < 2; k++)
            for (unsigned s = 0; s < 8; s++) {
                second[(magics[k] >> (32 + s)) & 0xFF] |= static_cast<uint16_t>(1u << (8 * k + s));
                third[(magics[k] >> (24 + s)) & 0xFF] |= static_cast<uint16_t>(1u << (8 * k + s));
            }
    }
};
const bz2_next_bytes_t bz2_next_bytes;

uint64_t load_be_bytes(const uint8_t *p, unsigned n)
{
    uint64_t v = 0;
    for (unsigned i = 0; i < n; i++)
        v = v << 8 | p[i];
    return v;
}

bool bz2_head_byte(uint64_t i, uint8_t b)
{
    static const char head[] = "BZh01AY&SY";
    return i == 3 ? b >= '1' && b <= '9' : b == static_cast<uint8_t>(head[i]);
}

void bz2_start_stream(bz2_walk_t *walk, uint64_t at)
{
    walk->scanned = at + 4; // the first block's magic, at its byte
    walk->crc = 0;
    walk->phase = BZ2_SCANNING;
}

} // namespace

int block_check_bz2(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    bz2_walk_t *walk = carved_file_state<bz2_walk_t>(file);
    if (file->size == 0) {
        *walk = bz2_walk_t{};
        bz2_start_stream(walk, 0);
        walk_no_end(file);
    }
    if (walk->phase == BZ2_NO_END)
        return DC_CONTINUE;
    const block_window_t w = block_window(buffer, buffer_size, file);
    if (!w.holds(walk->phase == BZ2_BETWEEN ? walk->stream_end : walk->scanned, 0))
        return DC_CONTINUE; // not in view yet (or passed by: never, blocks come in order)

    for (;;) {
        if (walk->phase == BZ2_BETWEEN) {
            const int head = head_at(w, walk->stream_end, bz2_head_length, bz2_head_byte);
            if (head == HEAD_NO)
                return walk_found_end(file, walk->stream_end);
            if (head == HEAD_UNSURE)
                return DC_CONTINUE;
            bz2_start_stream(walk, walk->stream_end);
            walk_no_end(file);
        }
        // Every byte a marker may start in whose 11 bytes the window holds.
        uint64_t i = walk->scanned;
        const uint64_t last = w.end() >= bz2_marker_bytes ? w.end() - bz2_marker_bytes : 0;
        bool ended = false;
        if (i <= last && w.holds(i, last - i + bz2_marker_bytes)) {
            const uint8_t *first = w.at(i);
            const uint64_t first_i = i;
            for (; !ended && i <= last; i++) {
                const uint8_t *p = first + (i - first_i);
                const unsigned candidates = bz2_next_bytes.second[p[1]] & bz2_next_bytes.third[p[2]];
                if (candidates == 0)
                    continue;
                const uint64_t head = load_be_bytes(p, 8);
                const uint64_t tail = load_be_bytes(p + 6, 5);
                for (unsigned s = 0; s < 8; s++) {
                    if (((candidates | candidates >> 8) & (1u << s)) == 0)
                        continue;
                    const uint64_t magic = head >> (16 - s) & bz2_magic_mask;
                    if (magic != bz2_block_magic && magic != bz2_end_magic)
                        continue;
                    const uint32_t crc = static_cast<uint32_t>(tail >> (8 - s));
                    if (magic == bz2_block_magic) {
                        walk->crc = (walk->crc << 1 | walk->crc >> 31) ^ crc;
                        break;
                    }
                    if (crc != walk->crc)
                        return walk_give_up(file, &walk->phase, uint8_t{BZ2_NO_END});
                    // The marker's 48 bits and the CRC's 32 from bit s of byte i; the
                    // last byte is padded with zero bits.
                    walk->stream_end = i + (s + 80 + 7) / 8;
                    walk->phase = BZ2_BETWEEN;
                    file->expected_size = walk->stream_end;
                    file->final_check = final_check_expected_size;
                    ended = true;
                    break;
                }
            }
        }
        if (!ended) {
            walk->scanned = i;
            return DC_CONTINUE;
        }
        // A stream that ends with the window leaves nothing to look at: the file ends
        // here, and a stream in the next block is a file of its own.
        if (walk->stream_end >= w.end())
            return walk_found_end(file, walk->stream_end);
    }
}
