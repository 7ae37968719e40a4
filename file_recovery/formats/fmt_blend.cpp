// Blender scenes, carved exactly: the chain of file blocks is followed to its "ENDB"
// block, with block headers of 20 or 24 bytes (4- or 8-byte pointers) whose length
// field has the byte order the file header names.
#include "file_recovery/formats/cad.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

#include <cstring>

static const char blend_magic[] = "BLENDER";

#define BLEND_FILE_HEADER 12u

int header_check_blend(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                       carved_file_t *new_file)
{
    if (!in_bounds(buffer_size, 7, 2) || (buffer[7] != '_' && buffer[7] != '-'))
        return 0;
    format_accept(new_file, "blend");
    // A block header must fit in a block to be followed.
    if (new_file->blocksize < 20)
        return 1;
    const bool wide = buffer[7] == '-';
    const bool little = buffer[8] == 'v';
    new_file->expected_size = BLEND_FILE_HEADER;
    new_file->final_check = final_check_expected_size;
    new_file->block_check = little ? (wide ? block_check_blend_8le : block_check_blend_4le)
                                   : (wide ? block_check_blend_8be : block_check_blend_4be);
    return 1;
}

static int blend_walk(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file, uint64_t header,
                      bool big_endian)
{
    const block_window_t w = block_window(buffer, buffer_size, file);
    uint64_t &cursor = file->expected_size;
    // A cursor the window has passed by can't be followed any more.
    if (w.before(cursor))
        return DC_CONTINUE;
    while (w.holds(cursor, header)) {
        const uint8_t *block = w.at(cursor);
        if (memcmp(block, "ENDB", 4) == 0) {
            cursor += header;
            return DC_STOP;
        }
        const uint32_t length = big_endian ? load_be32(block + 4) : load_u32(block + 4);
        if (!cursor_advance(&cursor, header + length))
            return DC_ERROR;
    }
    return DC_CONTINUE;
}

int block_check_blend_4le(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return blend_walk(buffer, buffer_size, file, 20, false);
}

int block_check_blend_8le(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return blend_walk(buffer, buffer_size, file, 24, false);
}

int block_check_blend_4be(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return blend_walk(buffer, buffer_size, file, 20, true);
}

int block_check_blend_8be(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return blend_walk(buffer, buffer_size, file, 24, true);
}

void register_signatures_blend(format_stat_t *stat)
{
    register_signature(0, blend_magic, 7, header_check_blend, stat);
}

const format_desc_t format_blend = {
    "blend",
    "blender",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_blend};
