// MPEG program streams and video elementary streams. A file starts at a pack, a system
// header, a sequence header or a picture coding extension whose following start codes
// form a chain of well-formed headers; the block check follows that chain through the
// file (over the zero bytes a Video CD sector ends with), so it ends after its last
// whole header or packet.
#include "file_recovery/formats/video.h"

#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

// Headers are looked at while they start this far into the first 512 bytes.
#define MPG_CHAIN_SPAN 512u
#define MPG_HEADER_MIN 14u
// Zero bytes stepped over before a start code: a Video CD sector ends with the 20 its
// packets leave, room to spare.
#define MPG_ZERO_STUFFING_MAX 64u
// A Video CD sector: one pack, its zero bytes included.
#define MPG_VCD_SECTOR 2324u

// What the walk has seen of the file's packs, kept in its record.
struct mpg_state_t {
    uint64_t packs;
    uint32_t off_sector; // 1 once a pack is seen that doesn't start a Video CD sector
};

static const uint8_t mpg_sequence[] = {0x00, 0x00, 0x01, 0xB3};
static const uint8_t mpg_extension[] = {0x00, 0x00, 0x01, 0xB5};
static const uint8_t mpg_pack[] = {0x00, 0x00, 0x01, 0xBA};
static const uint8_t mpg_system[] = {0x00, 0x00, 0x01, 0xBB};

static uint32_t mpg_sequence_size(const uint8_t *p, uint64_t size)
{
    if (size < 12 || (p[10] & 0x20) == 0)
        return 0;
    // A quantiser matrix of 64 bytes follows each load flag that is set: the intra
    // flag is bit 1 of byte 11; the non-intra flag comes after the intra matrix when
    // there is one (bit 0 of byte 75), else it is bit 0 of byte 11.
    uint32_t length = 12;
    uint8_t non_intra = p[11] & 1;
    if ((p[11] & 2) != 0) {
        if (size < 76)
            return 0;
        length += 64;
        non_intra = p[75] & 1;
    }
    return non_intra != 0 ? length + 64 : length;
}

static uint32_t mpg_extension_size(const uint8_t *p, uint64_t size)
{
    if (size < 10)
        return 0;
    switch (p[4] >> 4) {
    case 1: // sequence extension
        return (p[7] & 1) != 0 ? 10 : 0;
    case 2: // sequence display extension, with or without colour description
        if ((p[4] & 1) == 0)
            return (p[6] & 2) != 0 ? 9 : 0;
        return size >= 12 && (p[9] & 2) != 0 ? 12 : 0;
    case 8: // picture coding extension, with or without composite display fields
        return (p[8] & 0x40) != 0 ? 11 : 9;
    default:
        return 0;
    }
}

static bool mpg_pack_mpeg2(const uint8_t *p)
{
    return (p[4] & 0xC4) == 0x44 && (p[6] & 4) != 0 && (p[8] & 4) != 0 && (p[9] & 1) != 0 && (p[12] & 3) == 3;
}

static bool mpg_pack_mpeg1(const uint8_t *p)
{
    return (p[4] & 0xF1) == 0x21 && (p[6] & 1) != 0 && (p[8] & 1) != 0 && (p[9] & 0x80) != 0 && (p[11] & 1) != 0;
}

uint32_t mpg_header_size(const uint8_t *p, uint64_t size)
{
    if (size < 4 || p[0] != 0 || p[1] != 0 || p[2] != 1)
        return 0;
    const uint8_t code = p[3];
    switch (code) {
    case 0xB3:
        return mpg_sequence_size(p, size);
    case 0xB5:
        return mpg_extension_size(p, size);
    case 0xB8:
        return size >= 6 && (p[5] & 0x40) != 0 ? 8 : 0;
    case 0xB9:
        return 4;
    case 0xBA:
        if (size >= 14 && mpg_pack_mpeg2(p))
            return 14 + (p[13] & 7);
        return size >= 12 && mpg_pack_mpeg1(p) ? 12 : 0;
    default:
        if (code == 0xBB || code >= 0xBD)
            return size >= 6 ? 6 + uint32_t{load_be16(p + 4)} : 0;
        return 0;
    }
}

// The headers in the first 512 bytes follow one another from offset 0.
static bool mpg_chain_holds(const uint8_t *buffer, uint32_t buffer_size)
{
    uint64_t offset = 0;
    while (offset < buffer_size && offset + MPG_HEADER_MIN < MPG_CHAIN_SPAN) {
        const uint32_t size = mpg_header_size(buffer + offset, buffer_size - offset);
        if (size == 0)
            return false;
        offset += size;
    }
    return true;
}

static bool mpg_in_progress(const carved_file_t *in_progress)
{
    return in_progress->stat != nullptr && in_progress->stat->descriptor == &format_mpg;
}

static int mpg_accept(carved_file_t *new_file, bool follow)
{
    format_accept(new_file, "mpg");
    if (follow) {
        new_file->block_check = block_check_mpg;
        new_file->final_check = final_check_expected_size;
    }
    return 1;
}

int header_check_mpg_pack(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *in_progress,
                          carved_file_t *new_file)
{
    if (buffer_size < MPG_HEADER_MIN || !mpg_chain_holds(buffer, buffer_size))
        return 0;
    // Only a pack whose clock reference is zero starts a stream inside another.
    bool first;
    if (mpg_pack_mpeg1(buffer))
        first = buffer[5] == 0 && buffer[7] == 0 && buffer[6] == 1 && buffer[8] == 1;
    else if (mpg_pack_mpeg2(buffer))
        first = buffer[4] == 0x44 && buffer[5] == 0 && buffer[6] == 4 && buffer[7] == 0 && (buffer[8] & 0xFC) == 4;
    else
        return 0;
    if (!first && mpg_in_progress(in_progress))
        return 0;
    return mpg_accept(new_file, new_file->blocksize >= MPG_HEADER_MIN);
}

int header_check_mpg_system(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *in_progress,
                            carved_file_t *new_file)
{
    if (mpg_in_progress(in_progress) || buffer_size < MPG_HEADER_MIN)
        return 0;
    if ((buffer[6] & 0x80) == 0 || (buffer[8] & 1) == 0 || buffer[11] != 0xFF || !mpg_chain_holds(buffer, buffer_size))
        return 0;
    return mpg_accept(new_file, true);
}

static bool mpg_code_1_14(uint8_t v)
{
    return v >= 1 && v <= 14;
}

int header_check_mpg_sequence(const uint8_t *buffer, uint32_t buffer_size, uint32_t,
                              const carved_file_t *in_progress, carved_file_t *new_file)
{
    if (mpg_in_progress(in_progress) || buffer_size < MPG_HEADER_MIN)
        return 0;
    const uint32_t width = uint32_t{buffer[4]} << 4 | buffer[5] >> 4;
    const uint32_t height = uint32_t{buffer[5] & 0x0Fu} << 8 | buffer[6];
    const uint32_t bit_rate = uint32_t{buffer[8]} << 10 | uint32_t{buffer[9]} << 2 | buffer[10] >> 6;
    if (width == 0 || height == 0 || !mpg_code_1_14(buffer[7] >> 4) || !mpg_code_1_14(buffer[7] & 0x0F) ||
        bit_rate == 0 || (buffer[10] & 0x20) == 0 || !mpg_chain_holds(buffer, buffer_size))
        return 0;
    return mpg_accept(new_file, true);
}

int header_check_mpg_extension(const uint8_t *buffer, uint32_t buffer_size, uint32_t,
                               const carved_file_t *in_progress, carved_file_t *new_file)
{
    if (mpg_in_progress(in_progress) || buffer_size < MPG_HEADER_MIN)
        return 0;
    if (buffer[4] < 0x89 || buffer[4] > 0x8F || !mpg_code_1_14(buffer[5] >> 4) ||
        !mpg_chain_holds(buffer, buffer_size))
        return 0;
    return mpg_accept(new_file, true);
}

// Zero bytes at the cursor followed by a start code: moves the cursor to the start code
// and returns DC_CONTINUE; WALK_WAIT when the window ends in the zeros; DC_STOP when
// there are none, too many, or no start code after them. A stream of Video CD sectors
// ends with its last sector's zeros.
static int mpg_skip_zeros(const block_window_t &w, uint64_t *cursor, const mpg_state_t &state)
{
    // The start code's own two zero bytes end the run.
    const uint64_t most = MPG_ZERO_STUFFING_MAX + 2;
    uint64_t n = 0;
    while (n <= most && w.holds(*cursor + n, 1) && *w.at(*cursor + n) == 0)
        n++;
    if (n <= most && !w.holds(*cursor + n, 1))
        return WALK_WAIT;
    if (n >= 3 && n <= most && *w.at(*cursor + n) == 1) {
        *cursor += n - 2;
        return DC_CONTINUE;
    }
    const uint64_t sector_end = (*cursor + MPG_VCD_SECTOR - 1) / MPG_VCD_SECTOR * MPG_VCD_SECTOR;
    if (state.packs >= 2 && state.off_sector == 0 && sector_end - *cursor <= n)
        *cursor = sector_end;
    return DC_STOP;
}

int block_check_mpg(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    const block_window_t w = block_window(buffer, buffer_size, file);
    uint64_t &cursor = file->expected_size;
    mpg_state_t &state = *carved_file_state<mpg_state_t>(file);
    // The walk starts at the file's first byte (again, when the fragment search
    // replays the file).
    if (cursor == 0 && file->size == 0)
        state = mpg_state_t{};
    while (w.holds(cursor, MPG_HEADER_MIN)) {
        // A sequence header with an intra matrix has its next flag at byte 75: when
        // the window ends before it, the walk waits for the next window.
        const uint8_t *p = w.at(cursor);
        const uint64_t available = w.end() - cursor;
        const uint32_t size = mpg_header_size(p, available);
        if (size == 0) {
            if (p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0xB3 && (p[10] & 0x20) != 0 && (p[11] & 2) != 0 &&
                available < 76)
                return DC_CONTINUE;
            const int r = mpg_skip_zeros(w, &cursor, state);
            if (r != DC_CONTINUE)
                return r == WALK_WAIT ? DC_CONTINUE : r;
            continue;
        }
        if (p[3] == 0xBA) {
            state.packs++;
            if (cursor % MPG_VCD_SECTOR != 0)
                state.off_sector = 1;
        }
        if (!cursor_advance(&cursor, size))
            return DC_STOP;
    }
    return DC_CONTINUE;
}

void register_signatures_mpg(format_stat_t *stat)
{
    register_signature(0, mpg_sequence, sizeof(mpg_sequence), header_check_mpg_sequence, stat);
    register_signature(0, mpg_extension, sizeof(mpg_extension), header_check_mpg_extension, stat);
    register_signature(0, mpg_pack, sizeof(mpg_pack), header_check_mpg_pack, stat);
    register_signature(0, mpg_system, sizeof(mpg_system), header_check_mpg_system, stat);
}

const format_desc_t format_mpg = {
    "mpg",
    "Moving Picture Experts Group video",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_mpg};
