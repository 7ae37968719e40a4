// Core Audio files: "caff", then chunks with a four-character type and a 64-bit size.
// The block check walks the chunks; the file ends at the first bytes that are not a
// chunk header. A writer that could not seek back leaves the audio data chunk's size
// at -1: the data then runs to the end of the file, which nothing else tells.
#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/audio.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

// File type, version 1, flags 0, then the description chunk's type.
static const uint8_t caf_magic[] = {'c', 'a', 'f', 'f', 0x00, 0x01, 0x00, 0x00, 'd', 'e', 's', 'c'};
#define CAF_CHUNK_HEADER 12u

int header_check_caf(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint64_t desc = 0;
    if (!read_be64(buffer, buffer_size, 12, &desc) || static_cast<int64_t>(desc) < 0)
        return 0;
    const uint32_t blocksize = new_file->blocksize;
    carved_file_reset(new_file);
    new_file->extension = "caf";
    new_file->min_size = 20;
    if (blocksize >= CAF_CHUNK_HEADER) {
        new_file->expected_size = 8;
        new_file->block_check = block_check_caf;
        new_file->final_check = final_check_expected_size;
    }
    return 1;
}

// Chunk types are four printable characters ("desc", "data", "pakt", "free", ...).
static bool caf_chunk_type(const uint8_t *p)
{
    for (int k = 0; k < 4; k++)
        if (!format_printable(p[k]))
            return false;
    return true;
}

static int caf_chunk(const uint8_t *p, uint64_t *cursor, carved_file_t *file)
{
    // No chunk header here: the file ends at the cursor.
    if (!caf_chunk_type(p))
        return DC_STOP;
    const uint64_t size = load_be64(p + 4);
    if (static_cast<int64_t>(size) < 0) {
        // Data to the end of the file: it grows to the next file found.
        *cursor = 0;
        file->block_check = nullptr;
        file->final_check = nullptr;
        return WALK_WAIT;
    }
    return cursor_advance(cursor, size + CAF_CHUNK_HEADER) ? DC_CONTINUE : DC_STOP;
}

int block_check_caf(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return cursor_walk(buffer, buffer_size, file, CAF_CHUNK_HEADER + 1, caf_chunk);
}

void register_signatures_caf(format_stat_t *stat)
{
    register_signature(0, caf_magic, sizeof(caf_magic), header_check_caf, stat);
}

const format_desc_t format_caf = {"caf", "Core Audio Format", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1,
                                  register_signatures_caf};
