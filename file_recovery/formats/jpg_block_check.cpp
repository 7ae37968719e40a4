// Following a JPEG block by block: first its marker segments, then its entropy-coded
// data up to the end-of-image marker. The window is the previous block and the new
// one (2 x B bytes); S is the file's size before the new block, so file offset x is
// at window index x - S + B. The record's expected size is the cursor.
#include "file_recovery/formats/jpg.h"

#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

#include <cstring>

static const uint8_t mpf_id[] = {0x4D, 0x50, 0x46, 0x00};
static const uint8_t tiff_le_mark[] = {0x49, 0x49, 0x2A, 0x00};
static const uint8_t tiff_be_mark[] = {0x4D, 0x4D, 0x00, 0x2A};

// A baseline start of frame that can't be a picture's.
static bool jpg_sof_unsound(const uint8_t *w, uint64_t wsize, uint64_t i, uint64_t length)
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
    return precision != 8 || width == 0 || components == 0 || length < 3u * components + 8;
}

int block_check_jpg(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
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
        switch (m) {
        case 0xC0:
            if (jpg_sof_unsound(buffer, buffer_size, i, length))
                return DC_STOP;
            break;
        case 0xC4:
            if (jpg_dht_valid(buffer, buffer_size, i, length + 2) != 0)
                return DC_STOP;
            break;
        case 0xDA:
            file->block_check = block_check_jpg2;
            return block_check_jpg2(buffer, buffer_size, file);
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

int block_check_jpg2(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    const uint64_t B = buffer_size / 2;
    const uint64_t S = file->size;
    uint64_t &c = file->expected_size;
    if (c < 2) {
        file->block_check = block_check_jpg;
        return block_check_jpg(buffer, buffer_size, file);
    }
    if (c + B <= S)
        return DC_CONTINUE;
    // Pairs (buffer[i - 1], buffer[i]) for every i from the cursor to the window end:
    // after 0xFF only a stuffed 0x00, a restart marker or the end of image may follow.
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
            c = S - B + i;
            file->offset_error = c;
            return DC_STOP;
        }
        i += 1;
    }
    c = S + B;
    return DC_CONTINUE;
}
