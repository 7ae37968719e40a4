// Final checks of written RIFF and RIFX files: the chain of RIFF chunks and their
// lists must be readable up to the expected size.
#include "file_recovery/formats/riff.h"

#include "file_recovery/formats/format_read.h"

#include <cstring>

#define RIFF_LIST_MAX_DEPTH 5u

// The 12 bytes of a chunk header (identifier, size, list or form type) at off.
static bool riff_read_header(carved_file_t *file, uint64_t off, uint8_t header[12])
{
    return file_read_at(file->handle, off, header, 12) == 12;
}

static uint64_t riff_next(uint64_t off, uint32_t size)
{
    const uint64_t next = off + size + 8;
    return next + (next & 1);
}

void riff_walk_list(carved_file_t *file, uint32_t depth, uint64_t start, uint64_t end)
{
    uint8_t header[12];
    for (uint64_t off = start; off < end; ) {
        if (!riff_read_header(file, off, header)) {
            file->offset_error = off;
            return;
        }
        const uint32_t size = load_u32(header + 4);
        if (memcmp(header, "LIST", 4) == 0 && depth + 1 <= RIFF_LIST_MAX_DEPTH)
            riff_walk_list(file, depth + 1, off + 12, off + size + 7);
        off = riff_next(off, size);
    }
}

void final_check_riff(carved_file_t *file)
{
    const uint64_t written = file->size;
    file->size = 0;
    file->offset_error = 0;
    file->offset_ok = 0;
    if (file->expected_size == 0)
        return;
    uint8_t header[12];
    for (uint64_t off = 0;;) {
        if (!riff_read_header(file, off, header)) {
            file->size = 0;
            return;
        }
        // What follows the last complete RIFF chunk is not part of the file.
        if (memcmp(header, "RIFF", 4) != 0) {
            file->offset_error = file->size;
            return;
        }
        const uint32_t length = load_u32(header + 4);
        for (uint64_t sub = off + 12; sub < off + length + 7; ) {
            if (!riff_read_header(file, sub, header)) {
                file->offset_error = sub;
                break;
            }
            const uint32_t size = load_u32(header + 4);
            if (memcmp(header, "LIST", 4) == 0)
                riff_walk_list(file, 2, sub + 12, sub + size + 7);
            sub = riff_next(sub, size);
        }
        if (file->offset_error != 0) {
            file->size = 0;
            return;
        }
        file->size = off + length + 8;
        // A chunk that runs past what was written is cut short: the file is incomplete.
        if (file->size > written) {
            file->size = 0;
            return;
        }
        if (file->size == file->expected_size)
            return;
        off = file->size;
    }
}

void final_check_aep(carved_file_t *file)
{
    if (file->size < file->expected_size)
        file->size = 0;
}
