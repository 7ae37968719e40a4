// Following an AVI past its first RIFF chunk. The window is the previous block and the
// new one (2 x B bytes); S is the file's size before the new block, so file offset x
// is at window index x - S + B. The record's expected size is the offset of the next
// chunk header, so when the file ends it is the file's length.
#include "file_recovery/formats/riff.h"

#include "file_recovery/formats/format_read.h"

#include <cstring>

// Walks the chunk headers that lie whole in the window; a header that is_next refuses
// ends the file there.
template <typename IsNext>
static int riff_follow_chunks(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file, uint64_t header,
                              IsNext is_next)
{
    const uint64_t B = buffer_size / 2;
    const uint64_t S = file->size;
    uint64_t &c = file->expected_size;
    if (c + B < S)
        return DC_CONTINUE;
    while (c + header < S + B) {
        const uint8_t *chunk = buffer + (c - S + B);
        if (!is_next(chunk))
            return DC_STOP;
        // Chunk sizes are added as they stand (odd sizes are not padded here).
        c += static_cast<uint64_t>(load_u32(chunk + 4)) + 8;
        if (c + B < S)
            return DC_CONTINUE;
    }
    return DC_CONTINUE;
}

int block_check_riff(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return riff_follow_chunks(buffer, buffer_size, file, 12, [](const uint8_t *chunk) {
        return memcmp(chunk, "RIFF", 4) == 0 && memcmp(chunk + 8, "AVIX", 4) == 0;
    });
}

int block_check_avi(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return riff_follow_chunks(buffer, buffer_size, file, 8,
                              [](const uint8_t *chunk) { return chunk[2] == 'd' && chunk[3] == 'b'; });
}
