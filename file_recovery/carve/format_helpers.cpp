#include "file_recovery/carve/format_helpers.h"

#include <cstring>
#include <sys/types.h>
#include <vector>

int block_check_expected_size(const uint8_t *, uint32_t buffer_size, carved_file_t *file)
{
    return file->size + buffer_size / 2 < file->expected_size ? DC_CONTINUE : DC_STOP;
}

void final_check_expected_size(carved_file_t *file)
{
    file->size = file->size >= file->expected_size ? file->expected_size : 0;
}

void final_check_truncate_expected(carved_file_t *file)
{
    if (file->size > file->expected_size)
        file->size = file->expected_size;
}

// How often a byte value turns up in the data files hold: zeros most, then all-ones
// bytes, then text.
static int byte_commonness(uint8_t b)
{
    if (b == 0x00)
        return 3;
    if (b == 0xFF)
        return 2;
    return (b >= 0x20 && b < 0x7F) || b == '\n' || b == '\r' || b == '\t' ? 1 : 0;
}

// The position of the footer byte to look for first: the first of its least common ones.
static uint32_t footer_anchor(const uint8_t *footer, uint32_t footer_length)
{
    uint32_t best = 0;
    for (uint32_t k = 1; k < footer_length && byte_commonness(footer[best]) > 0; k++)
        if (byte_commonness(footer[k]) < byte_commonness(footer[best]))
            best = k;
    return best;
}

int footer_track(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file, const uint8_t *footer,
                 uint32_t footer_length, uint64_t extra, bool line_end)
{
    const uint64_t B = buffer_size / 2;
    const uint64_t S = file->size;
    if (footer_length == 0 || footer_length > buffer_size)
        return DC_CONTINUE;
    // Window index i holds file offset i + S - B. Footers wholly inside the previous
    // block were judged by the last call, except those whose extra bytes and line end
    // reach into the new block: only they are looked at again.
    const uint64_t tail = uint64_t{footer_length} + extra + 2;
    uint64_t first = B > tail ? B - tail : 0;
    if (S < B + 1 && first < B - S + 1)
        first = B - S + 1; // file offset 1 onwards
    uint64_t end = uint64_t{buffer_size} - footer_length + 1; // candidates lie below
    // Candidates are found by the footer's least common byte: zeros and text fill much
    // of what a block check sees, and each false hit costs a comparison.
    const uint32_t k = footer_anchor(footer, footer_length);
    while (end > first) {
        const void *hit = memrchr(buffer + first + k, footer[k], end - first);
        if (hit == nullptr)
            return DC_CONTINUE;
        const uint64_t i = static_cast<uint64_t>(static_cast<const uint8_t *>(hit) - buffer) - k;
        if (memcmp(buffer + i, footer, footer_length) != 0) {
            end = i;
            continue;
        }
        uint64_t after = i + footer_length + extra; // window index of the file's end
        if (line_end && after < buffer_size) {
            if (buffer[after] == '\n')
                after += 1;
            else if (buffer[after] == '\r')
                after += after + 1 < buffer_size && buffer[after + 1] == '\n' ? 2 : 1;
        }
        file->expected_size = after + S - B;
        return DC_CONTINUE;
    }
    return DC_CONTINUE;
}

uint64_t file_search_backwards(FILE *stream, const uint8_t *bytes, uint64_t end_offset, uint32_t length)
{
    const uint64_t piece = 4096;
    if (length == 0 || end_offset == 0)
        return 0;
    // A piece is read with length - 1 bytes more, so an occurrence that crosses into
    // the next piece is still seen whole.
    std::vector<uint8_t> buffer(piece + length - 1);
    uint64_t piece_end = end_offset;
    while (piece_end > 0) {
        const uint64_t piece_start = (piece_end - 1) / piece * piece;
        if (fseeko(stream, static_cast<off_t>(piece_start), SEEK_SET) != 0)
            return 0;
        const size_t want = static_cast<size_t>(piece_end - piece_start) + length - 1;
        const size_t got = fread(buffer.data(), 1, want, stream);
        for (uint64_t pos = piece_end; pos-- > piece_start;) {
            const size_t at = static_cast<size_t>(pos - piece_start);
            if (at + length <= got && memcmp(buffer.data() + at, bytes, length) == 0)
                return pos;
        }
        piece_end = piece_start;
    }
    return 0;
}

void truncate_at_last_footer(carved_file_t *file, const uint8_t *footer, uint32_t footer_length, uint64_t extra)
{
    if (file->size <= extra)
        return;
    uint64_t at = file_search_backwards(file->handle, footer, file->size - extra, footer_length);
    file->size = at == 0 ? 0 : at + footer_length + extra;
}

int extend_size_over_newline(carved_file_t *file, uint32_t flags)
{
    if (fseeko(file->handle, static_cast<off_t>(file->size), SEEK_SET) != 0)
        return -1;
    uint8_t b[2] = {0, 0};
    const int n = static_cast<int>(fread(b, 1, 2, file->handle));
    if (n >= 1 && b[0] == '\n' && (flags & 1) != 0)
        file->size += 1;
    else if (n >= 2 && b[0] == '\r' && b[1] == '\n' && (flags & 2) != 0)
        file->size += 2;
    else if (n >= 1 && b[0] == '\r' && (flags & 4) != 0)
        file->size += 1;
    return n;
}
