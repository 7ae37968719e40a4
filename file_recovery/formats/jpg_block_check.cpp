// Following a JPEG block by block: first its marker segments, then its entropy-coded
// data up to the end-of-image marker. The window is the previous block and the new
// one (2 x B bytes); S is the file's size before the new block, so file offset x is
// at window index x - S + B. The record's expected size is the cursor.
//
// A baseline picture (start of frame 0xC0) is one scan. Every other kind of frame
// (extended, progressive, lossless, arithmetic-coded, hierarchical) may hold several
// scans with tables and other segments between them, so its scan data hands back to
// the marker stage at such a segment. The record's block check tells the four stages
// apart: markers or scan data, of a baseline picture or of a multi-scan one.
#include "file_recovery/formats/jpg.h"

#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

#include <cstring>

static const uint8_t mpf_id[] = {0x4D, 0x50, 0x46, 0x00};
static const uint8_t tiff_le_mark[] = {0x49, 0x49, 0x2A, 0x00};
static const uint8_t tiff_be_mark[] = {0x4D, 0x4D, 0x00, 0x2A};

// A stage's result when it handed the file to another stage of this module, which then
// runs on the same window.
#define JPG_NEXT_STAGE 0

bool jpg_start_of_frame(uint8_t m)
{
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

// Segments that may stand between the scans of a multi-scan picture: tables (DHT, DQT,
// arithmetic conditioning), the next scan's header, the restart interval, the line
// count, application segments and comments.
static bool jpg_between_scans(uint8_t m)
{
    return m == 0xC4 || m == 0xCC || m == 0xDA || m == 0xDB || m == 0xDC || m == 0xDD || (m >= 0xE0 && m <= 0xEF) ||
           m == 0xFE;
}

// A start of frame that can't be a picture's: 8-bit samples for a baseline frame,
// 2 to 16 bits for the other kinds.
static bool jpg_sof_unsound(const uint8_t *w, uint64_t wsize, uint64_t i, uint64_t length, bool baseline)
{
    if (!in_bounds(wsize, i, 4))
        return false;
    if (length < 8)
        return true;
    if (!in_bounds(wsize, i, 10))
        return false;
    const uint8_t precision = w[i + 4];
    const uint16_t width = load_be16(w + i + 7);
    const uint8_t components = w[i + 9];
    const bool precision_sound = baseline ? precision == 8 : precision >= 2 && precision <= 16;
    return !precision_sound || width == 0 || components == 0 || length < 3u * components + 8;
}

static int jpg_markers(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file, bool multi)
{
    const uint64_t B = buffer_size / 2;
    const uint64_t S = file->size;
    uint64_t &c = file->expected_size;
    if (c == 0)
        c = 2;
    if (c + B < S)
        return DC_CONTINUE;
    for (;;) {
        if (c + 4 >= S + B)
            return DC_CONTINUE;
        const uint64_t i = c - S + B;
        if (buffer[i] != 0xFF)
            return DC_STOP;
        if (buffer[i + 1] == 0xFF) {
            c += 1;
            continue;
        }
        const uint8_t m = buffer[i + 1];
        const uint64_t marker = c;
        const uint64_t length = load_be16(buffer + i + 2);
        c += length + 2;
        if (jpg_start_of_frame(m)) {
            const bool baseline = m == 0xC0;
            if (jpg_sof_unsound(buffer, buffer_size, i, length, baseline))
                return DC_STOP;
            if (!baseline) {
                multi = true;
                file->block_check = block_check_jpg_scans;
            }
            continue;
        }
        switch (m) {
        case 0xC4:
            if (jpg_dht_valid(buffer, buffer_size, i, length + 2) != 0)
                return DC_STOP;
            break;
        case 0xDA:
            file->block_check = multi ? block_check_jpg2_scans : block_check_jpg2;
            return JPG_NEXT_STAGE;
        case 0xE2: {
            if (i + 8 >= buffer_size || !bytes_at(buffer, buffer_size, i + 4, mpf_id, 4))
                break;
            // Read the index once it lies in the first half: come back to this
            // marker with the next block rather than reading it again now.
            if (i >= B) {
                c = marker;
                return DC_CONTINUE;
            }
            const bool le = bytes_at(buffer, buffer_size, i + 8, tiff_le_mark, 4);
            const bool be = bytes_at(buffer, buffer_size, i + 8, tiff_be_mark, 4);
            if (length <= 12 || (!le && !be))
                break;
            // The index is read no further than the window holds.
            const uint64_t room = buffer_size - (i + 8);
            const uint64_t index_length = length - 8 < room ? length - 8 : room;
            const uint64_t end = le ? jpg_le_mpf_end(buffer + i + 8, index_length, marker + 8)
                                    : jpg_be_mpf_end(buffer + i + 8, index_length, marker + 8);
            if (end == 0)
                break;
            // From here the file is one of known size; the cursor never runs back
            // over the index.
            file->expected_size = expected_size_clamp(&format_jpg, end);
            file->block_check = block_check_expected_size;
            file->final_check = final_check_jpg2;
            return block_check_expected_size(buffer, buffer_size, file);
        }
        default:
            break;
        }
    }
}

static int jpg_scan_data(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file, bool multi)
{
    const uint64_t B = buffer_size / 2;
    const uint64_t S = file->size;
    uint64_t &c = file->expected_size;
    if (c < 2) {
        file->block_check = multi ? block_check_jpg_scans : block_check_jpg;
        return JPG_NEXT_STAGE;
    }
    if (c + B <= S)
        return DC_CONTINUE;
    // Pairs (buffer[i - 1], buffer[i]) for every i from the cursor to the window end:
    // after 0xFF only a stuffed 0x00, a restart marker or the end of image may follow,
    // and in a multi-scan picture also the segments between scans.
    uint64_t i = c - S + B;
    while (i < buffer_size) {
        const void *ff = memchr(buffer + i - 1, 0xFF, buffer_size - i);
        if (ff == nullptr)
            break;
        i = static_cast<uint64_t>(static_cast<const uint8_t *>(ff) - buffer) + 1;
        const uint8_t b = buffer[i];
        if (b == 0xD9) {
            c = S - B + i + 1;
            return DC_STOP;
        }
        if (b != 0x00 && (b < 0xD0 || b > 0xD7)) {
            if (multi && jpg_between_scans(b)) {
                // The marker stage goes on from the segment's 0xFF.
                c = S - B + i - 1;
                file->block_check = block_check_jpg_scans;
                return JPG_NEXT_STAGE;
            }
            c = S - B + i;
            file->offset_error = c;
            return DC_STOP;
        }
        i += 1;
    }
    c = S + B;
    return DC_CONTINUE;
}

// Runs the record's stage, and the stage it hands the file to, until one of them
// decides for this window. Every hand-over moves the cursor on, so this ends.
static int jpg_follow(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    for (;;) {
        const block_check_t stage = file->block_check;
        int result;
        if (stage == block_check_jpg || stage == block_check_jpg_scans)
            result = jpg_markers(buffer, buffer_size, file, stage == block_check_jpg_scans);
        else if (stage == block_check_jpg2 || stage == block_check_jpg2_scans)
            result = jpg_scan_data(buffer, buffer_size, file, stage == block_check_jpg2_scans);
        else
            return stage(buffer, buffer_size, file);
        if (result != JPG_NEXT_STAGE)
            return result;
    }
}

int block_check_jpg(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    file->block_check = block_check_jpg;
    return jpg_follow(buffer, buffer_size, file);
}

int block_check_jpg2(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    file->block_check = block_check_jpg2;
    return jpg_follow(buffer, buffer_size, file);
}

int block_check_jpg_scans(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    file->block_check = block_check_jpg_scans;
    return jpg_follow(buffer, buffer_size, file);
}

int block_check_jpg2_scans(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    file->block_check = block_check_jpg2_scans;
    return jpg_follow(buffer, buffer_size, file);
}
