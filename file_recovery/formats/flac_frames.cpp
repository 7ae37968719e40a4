// Where a FLAC stream ends: the end of the frame that reaches the total of samples its
// STREAMINFO announces. The metadata blocks are walked to the first frame (while they
// are, the header search passes over what lies inside them: a cover picture); frame
// headers (sync code, fields, CRC-8) are searched for the last frame, whose first
// sample and block size reach the total; its subframes are then read bit by bit
// (their residuals' Rice codes give their length) to the frame's CRC-16, which must
// hold. Nothing is decoded into samples. A stream without a total, or whose last frame
// doesn't check, keeps no end and runs to the next file found. An ID3v1 tag right after
// the last frame ends the file with it.
#include "file_recovery/formats/audio.h"
#include "file_recovery/formats/block_window.h"

#include <cstring>

namespace {

enum : uint8_t { FLAC_META, FLAC_SEEK, FLAC_FRAME, FLAC_TAG, FLAC_NO_END };

// Steps of the last frame's reading, each resumed in the next window when its bits
// aren't all in this one.
enum : uint8_t {
    STEP_SUBFRAME,     // the subframe header
    STEP_WASTED,       // the unary count of wasted bits
    STEP_LPC,          // precision and shift of the LPC coefficients
    STEP_RESIDUAL,     // coding method and partition order
    STEP_PARTITION,    // a partition's Rice parameter
    STEP_ESCAPED,      // an escaped partition's sample width
    STEP_RICE,         // the partition's Rice-coded samples
    STEP_NEXT_CHANNEL, // the subframe is read
    STEP_FOOTER,       // byte alignment and CRC-16
};

struct flac_walk_t {
    uint64_t total_samples;   // STREAMINFO's; the walk's target
    uint64_t cursor;          // META: next metadata block; SEEK: next byte to search; FRAME: the frame's start;
                              // TAG: the frame's end
    uint64_t bit;             // FRAME: file bit offset of the next bit to read
    uint32_t crc_done;        // FRAME: the frame's bytes (from its start) that are in crc
    uint32_t base;            // file offset of "fLaC" (past a tag before the stream)
    uint32_t block_size;      // of the last frame
    uint32_t count;           // samples left in the partition
    uint32_t zeros;           // zero bits of the current Rice code so far
    uint16_t stream_block;    // STREAMINFO's largest block size (a fixed-size stream's block)
    uint16_t crc;             // CRC-16 of the frame so far
    uint16_t partitions_left; // of the subframe's residual
    uint8_t phase;
    uint8_t step;
    uint8_t stream_bits;      // STREAMINFO's bits per sample
    uint8_t frame_bits;       // the frame's bits per sample
    uint8_t bits;             // the subframe's bits per sample
    uint8_t channels;
    uint8_t channel;
    uint8_t assignment;       // channel assignment code
    uint8_t type;             // subframe type
    uint8_t order;            // predictor order
    uint8_t partition_order;
    uint8_t param_bits;       // 4 or 5
    uint8_t param;            // the partition's Rice parameter
};

const uint8_t flac_sample_bits[8] = {0, 8, 12, 0, 16, 20, 24, 32};

uint8_t flac_crc8(const uint8_t *p, uint64_t n)
{
    uint8_t crc = 0;
    for (uint64_t i = 0; i < n; i++) {
        crc ^= p[i];
        for (int k = 0; k < 8; k++)
            crc = static_cast<uint8_t>(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

uint16_t flac_crc16(uint16_t crc, const uint8_t *p, uint64_t n)
{
    for (uint64_t i = 0; i < n; i++) {
        crc ^= static_cast<uint16_t>(p[i] << 8);
        for (int k = 0; k < 8; k++)
            crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

// A frame header at p (avail bytes in view): its length, first sample, block size,
// channels, channel assignment and bits per sample. 0 when it is no frame header, -1
// when it may be one but runs past the bytes in view.
struct flac_frame_head_t {
    uint64_t first_sample;
    uint32_t block_size;
    uint8_t length;
    uint8_t channels;
    uint8_t assignment;
    uint8_t bits;
};

int flac_frame_head(const uint8_t *p, uint64_t avail, const flac_walk_t *walk, flac_frame_head_t *h)
{
    if (avail < 4)
        return -1;
    if (p[0] != 0xFF || (p[1] & 0xFE) != 0xF8)
        return 0;
    const unsigned size_code = p[2] >> 4, rate_code = p[2] & 15, assignment = p[3] >> 4, bits_code = (p[3] >> 1) & 7;
    if (size_code == 0 || rate_code == 15 || assignment > 10 || bits_code == 3 || (p[3] & 1) != 0)
        return 0;
    // The frame (fixed block size) or sample (variable) number, UTF-8 coded: the lead
    // byte's leading ones give the bytes, at most 6 for a frame number, 7 for a sample.
    if (avail < 5)
        return -1;
    unsigned n = 1;
    if (p[4] >= 0x80) {
        if (p[4] < 0xC0)
            return 0;
        n = 0;
        for (uint8_t lead = p[4]; (lead & 0x80) != 0; lead = static_cast<uint8_t>(lead << 1))
            n++;
    }
    if (n > ((p[1] & 1) != 0 ? 7u : 6u))
        return 0;
    uint64_t length = 4 + n + (size_code == 6 ? 1 : size_code == 7 ? 2 : 0) + (rate_code == 12 ? 1 : 0) +
                      (rate_code == 13 || rate_code == 14 ? 2 : 0);
    if (avail < length + 1)
        return -1;
    uint64_t number = n == 1 ? p[4] : p[4] & (0x7F >> n);
    for (unsigned i = 1; i < n; i++) {
        if ((p[4 + i] & 0xC0) != 0x80)
            return 0;
        number = number << 6 | (p[4 + i] & 0x3F);
    }
    uint32_t block_size = 0;
    const uint8_t *extra = p + 4 + n;
    if (size_code == 1)
        block_size = 192;
    else if (size_code <= 5)
        block_size = 576u << (size_code - 2);
    else if (size_code == 6)
        block_size = extra[0] + 1u;
    else if (size_code == 7)
        block_size = (uint32_t{extra[0]} << 8 | extra[1]) + 1u;
    else
        block_size = 256u << (size_code - 8);
    if (flac_crc8(p, length) != p[length])
        return 0;
    const uint8_t bits = bits_code == 0 ? walk->stream_bits : flac_sample_bits[bits_code];
    if (bits == 0)
        return 0;
    h->first_sample = (p[1] & 1) != 0 ? number : number * walk->stream_block;
    h->block_size = block_size;
    h->length = static_cast<uint8_t>(length + 1);
    h->channels = static_cast<uint8_t>(assignment <= 7 ? assignment + 1 : 2);
    h->assignment = static_cast<uint8_t>(assignment);
    h->bits = bits;
    return 1;
}

// Reads n (at most 8) bits at walk->bit; false when they aren't all in the window.
bool take_bits(const block_window_t &w, flac_walk_t *walk, unsigned n, unsigned *v)
{
    const uint64_t first = walk->bit / 8, last = (walk->bit + n - 1) / 8;
    if (!w.holds(first, last - first + 1))
        return false;
    const uint8_t *p = w.at(first);
    uint32_t window = 0;
    for (uint64_t i = 0; i <= last - first; i++)
        window = window << 8 | p[i];
    const unsigned drop = static_cast<unsigned>((last + 1) * 8 - (walk->bit + n));
    *v = (window >> drop) & ((1u << n) - 1);
    walk->bit += n;
    return true;
}

// Counts the zeros before the next one bit into walk->zeros and steps past the one;
// false when the window ends first (the count goes on in the next window).
bool take_unary(const block_window_t &w, flac_walk_t *walk)
{
    for (;;) {
        const uint64_t byte = walk->bit / 8;
        if (!w.holds(byte, 1))
            return false;
        const unsigned shift = static_cast<unsigned>(walk->bit % 8);
        const uint8_t rest = static_cast<uint8_t>(*w.at(byte) << shift);
        if (rest == 0) {
            walk->zeros += 8 - shift;
            walk->bit += 8 - shift;
            continue;
        }
        unsigned lead = 0;
        while ((rest & (0x80 >> lead)) == 0)
            lead++;
        walk->zeros += lead;
        walk->bit += lead + 1;
        return true;
    }
}

// The subframe's bits per sample: the frame's, one more for a side channel.
uint8_t subframe_bits(const flac_walk_t *walk)
{
    const bool side = (walk->assignment == 8 && walk->channel == 1) || (walk->assignment == 9 && walk->channel == 0) ||
                      (walk->assignment == 10 && walk->channel == 1);
    return static_cast<uint8_t>(walk->frame_bits + (side ? 1 : 0));
}

enum : int { READ_WAIT, READ_DONE, READ_BAD };

// After a subframe's header (and its wasted bits): skips what the subframe type puts
// before its residual and sets the next step; false for a reserved type.
bool subframe_dispatch(flac_walk_t *walk)
{
    const unsigned type = walk->type;
    if (type == 0) { // constant: one sample
        walk->bit += walk->bits;
        walk->step = STEP_NEXT_CHANNEL;
    } else if (type == 1) { // verbatim: every sample
        walk->bit += uint64_t{walk->bits} * walk->block_size;
        walk->step = STEP_NEXT_CHANNEL;
    } else if (type >= 8 && type <= 12) { // fixed predictor: its warm-up samples
        walk->order = static_cast<uint8_t>(type - 8);
        walk->bit += uint64_t{walk->bits} * walk->order;
        walk->step = STEP_RESIDUAL;
    } else if (type >= 32) { // linear predictor: its warm-up samples, then its coefficients
        walk->order = static_cast<uint8_t>(type - 31);
        walk->bit += uint64_t{walk->bits} * walk->order;
        walk->step = STEP_LPC;
    } else {
        return false;
    }
    return true;
}

// Reads the last frame from walk->bit as far as the window goes.
int read_frame(const block_window_t &w, flac_walk_t *walk)
{
    unsigned v = 0;
    for (;;) {
        switch (walk->step) {
        case STEP_SUBFRAME:
            if (!take_bits(w, walk, 8, &v))
                return READ_WAIT;
            if ((v & 0x80) != 0)
                return READ_BAD;
            walk->bits = subframe_bits(walk);
            walk->type = static_cast<uint8_t>((v >> 1) & 0x3F);
            walk->zeros = 0;
            if ((v & 1) != 0)
                walk->step = STEP_WASTED;
            else if (!subframe_dispatch(walk))
                return READ_BAD;
            break;
        case STEP_WASTED:
            if (!take_unary(w, walk))
                return READ_WAIT;
            if (walk->zeros + 1 >= walk->bits)
                return READ_BAD;
            walk->bits = static_cast<uint8_t>(walk->bits - (walk->zeros + 1));
            if (!subframe_dispatch(walk))
                return READ_BAD;
            break;
        case STEP_LPC:
            if (!take_bits(w, walk, 4, &v))
                return READ_WAIT;
            if (v == 15)
                return READ_BAD;
            walk->bit += 5 + uint64_t{v + 1} * walk->order; // the shift, then the coefficients
            walk->step = STEP_RESIDUAL;
            break;
        case STEP_RESIDUAL: {
            if (!take_bits(w, walk, 6, &v))
                return READ_WAIT;
            if ((v >> 4) > 1)
                return READ_BAD;
            walk->param_bits = (v >> 4) == 0 ? 4 : 5;
            walk->partition_order = static_cast<uint8_t>(v & 15);
            const uint32_t per = walk->block_size >> walk->partition_order;
            if ((per << walk->partition_order) != walk->block_size || per < walk->order)
                return READ_BAD;
            walk->partitions_left = static_cast<uint16_t>(1u << walk->partition_order);
            walk->step = STEP_PARTITION;
            break;
        }
        case STEP_PARTITION: {
            if (!take_bits(w, walk, walk->param_bits, &v))
                return READ_WAIT;
            const bool first = walk->partitions_left == (1u << walk->partition_order);
            walk->count = (walk->block_size >> walk->partition_order) - (first ? walk->order : 0);
            walk->param = static_cast<uint8_t>(v);
            walk->zeros = 0;
            walk->step = v == (walk->param_bits == 4 ? 15u : 31u) ? STEP_ESCAPED : STEP_RICE;
            break;
        }
        case STEP_ESCAPED:
            if (!take_bits(w, walk, 5, &v))
                return READ_WAIT;
            walk->bit += uint64_t{v} * walk->count; // samples of v bits each
            walk->count = 0;
            walk->step = STEP_RICE;
            break;
        case STEP_RICE:
            while (walk->count != 0) {
                if (!take_unary(w, walk))
                    return READ_WAIT;
                // A quotient no 32-bit sample needs: this is no Rice code.
                if (walk->zeros > 0xFFFFFFFFu >> walk->param)
                    return READ_BAD;
                walk->bit += walk->param;
                walk->zeros = 0;
                walk->count--;
            }
            walk->step = --walk->partitions_left != 0 ? STEP_PARTITION : STEP_NEXT_CHANNEL;
            break;
        case STEP_NEXT_CHANNEL:
            walk->step = ++walk->channel < walk->channels ? STEP_SUBFRAME : STEP_FOOTER;
            break;
        default: // STEP_FOOTER: the subframes are read
            return READ_DONE;
        }
    }
}

} // namespace

// The walk's record check: the metadata block header it waits for is one the format
// defines after the stream info (padding, application, seek table, comment, cue sheet,
// picture; the other numbers are reserved), and the walk takes it: it holds on past it,
// or it was the last one and the walk goes on to the frames.
static bool flac_block_taken(const uint8_t *previous, const uint8_t *block, uint32_t blocksize,
                             const carved_file_t *file)
{
    const block_window_t w = block_window(walk_trial_window(previous, block, blocksize), 2 * blocksize, file);
    const uint64_t record = file->inside_end;
    if (!w.holds(record, 4))
        return false;
    const uint8_t type = *w.at(record) & 0x7F;
    if (type == 0 || type > 6)
        return false;
    static thread_local carved_file_t trial;
    const int r = walk_trial_run(previous, block, blocksize, file, &trial);
    const uint8_t phase = carved_file_state<flac_walk_t>(&trial)->phase;
    return walk_trial_took(&trial, r, record) || (phase != FLAC_META && phase != FLAC_NO_END);
}

void flac_walk_start(carved_file_t *file, uint64_t total_samples, uint16_t max_block, uint8_t bits, uint32_t base)
{
    flac_walk_t *walk = carved_file_state<flac_walk_t>(file);
    *walk = flac_walk_t{};
    walk->total_samples = total_samples;
    walk->stream_block = max_block;
    walk->stream_bits = bits;
    walk->base = base;
    walk->cursor = uint64_t{base} + 4;
    walk->phase = FLAC_META;
}

int block_check_flac(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    flac_walk_t *walk = carved_file_state<flac_walk_t>(file);
    if (file->size == 0)
        flac_walk_start(file, walk->total_samples, walk->stream_block, walk->stream_bits, walk->base);
    const block_window_t w = block_window(buffer, buffer_size, file);
    walk_holds_nothing(file);

    // The metadata blocks: 4-byte headers (last-block flag, type, 24-bit length).
    while (walk->phase == FLAC_META && w.holds(walk->cursor, 4)) {
        const uint8_t *p = w.at(walk->cursor);
        const uint64_t length = uint64_t{p[1]} << 16 | uint64_t{p[2]} << 8 | p[3];
        if ((p[0] & 0x7F) == 127)
            walk->phase = FLAC_NO_END;
        else if (!cursor_advance(&walk->cursor, 4 + length))
            walk->phase = FLAC_NO_END;
        else if ((p[0] & 0x80) != 0)
            walk->phase = FLAC_SEEK;
    }
    // The blocks walked lie whole in the file: what comes before the next one is theirs.
    // The frames carry no length, and what lies among them is left to the search.
    if (walk->phase == FLAC_META) {
        walk_holds_to(file, walk->cursor, flac_block_taken);
        return DC_CONTINUE;
    }

    // The last frame's header, searched byte by byte from the first frame.
    while (walk->phase == FLAC_SEEK && w.holds(walk->cursor, 1)) {
        const uint8_t *p = w.at(walk->cursor);
        const uint64_t avail = w.end() - walk->cursor;
        const void *sync = memchr(p, 0xFF, avail);
        if (sync == nullptr) {
            walk->cursor = w.end();
            break;
        }
        walk->cursor += static_cast<uint64_t>(static_cast<const uint8_t *>(sync) - p);
        flac_frame_head_t h{};
        const int r = flac_frame_head(w.at(walk->cursor), w.end() - walk->cursor, walk, &h);
        if (r < 0)
            break; // the next window shows the whole header
        if (r == 0 || h.first_sample + h.block_size != walk->total_samples) {
            walk->cursor++;
            continue;
        }
        walk->phase = FLAC_FRAME;
        walk->block_size = h.block_size;
        walk->channels = h.channels;
        walk->assignment = h.assignment;
        walk->frame_bits = h.bits;
        walk->channel = 0;
        walk->step = STEP_SUBFRAME;
        walk->bit = (walk->cursor + h.length) * 8;
        walk->crc_done = 0;
        walk->crc = 0;
    }

    if (walk->phase == FLAC_FRAME) {
        const int r = read_frame(w, walk);
        // The frame's bytes read so far join its CRC (all of them once it is read:
        // its padding to a byte and the stored CRC-16 after it).
        uint64_t upto = walk->bit / 8;
        if (r == READ_DONE)
            upto = (walk->bit + 7) / 8 + 2;
        const uint64_t crc_end = upto < w.end() ? upto : w.end();
        const uint64_t crc_pos = walk->cursor + walk->crc_done;
        if (crc_pos < crc_end && w.holds(crc_pos, crc_end - crc_pos)) {
            walk->crc = flac_crc16(walk->crc, w.at(crc_pos), crc_end - crc_pos);
            walk->crc_done = static_cast<uint32_t>(crc_end - walk->cursor);
        }
        if (r == READ_BAD || (r == READ_DONE && crc_end == upto && walk->crc != 0))
            return walk_give_up(file, &walk->phase, uint8_t{FLAC_NO_END});
        if (r == READ_DONE && crc_end == upto) {
            walk->phase = FLAC_TAG;
            walk->cursor = upto;
            // Until the next bytes tell, the file ends here.
            file->expected_size = upto;
            file->final_check = final_check_expected_size;
        }
    }

    // Taggers append an ID3v1 tag ("TAG" and 125 bytes) right after the last frame.
    if (walk->phase == FLAC_TAG) {
        if (walk->cursor >= w.end())
            return DC_CONTINUE; // the next block tells
        const int tag = head_at(w, walk->cursor, 3, [](uint64_t i, uint8_t b) { return b == "TAG"[i]; });
        if (tag == HEAD_UNSURE)
            return DC_CONTINUE;
        walk->phase = FLAC_NO_END; // nothing more to walk
        return walk_found_end_ahead(buffer, buffer_size, file, walk->cursor + (tag == HEAD_YES ? 128 : 0));
    }
    return DC_CONTINUE;
}
