// WavPack: a run of "wvpk" blocks, each giving its own length, possibly followed by an
// APE tag and an ID3v1 tag; the block check follows them to the stream's end.
#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/audio.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

#include <cstring>

static const uint8_t wv_magic[] = {'w', 'v', 'p', 'k'};

// The record's expected size is the cursor: the file offset of the next block or tag.
static int wv_record(const uint8_t *p, uint64_t *cursor, carved_file_t *file)
{
    bool advanced;
    if (memcmp(p, wv_magic, 4) == 0)
        advanced = cursor_advance(cursor, uint64_t{load_u32(p + 4)} + 8);
    else if (memcmp(p, "APETAGEX", 8) == 0)
        advanced = cursor_advance(cursor, uint64_t{load_u32(p + 12)} + 32);
    else if (memcmp(p, "TAG", 3) == 0)
        advanced = cursor_advance(cursor, 128);
    else if (*cursor <= file->size)
        return DC_STOP;
    else
        return WALK_WAIT; // bytes in the new block are looked at again from the next window
    return advanced ? DC_CONTINUE : DC_STOP;
}

int block_check_wv(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    // Blocks and tags alike are read once 16 bytes of them are in view: an APE tag's
    // size lies at 12.
    return cursor_walk(buffer, buffer_size, file, 16, wv_record);
}

int header_check_wv(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                    carved_file_t *new_file)
{
    uint32_t index = 0;
    uint32_t block = 0;
    if (!read_u32(buffer, buffer_size, 16, &index) || !read_u32(buffer, buffer_size, 4, &block))
        return 0;
    const uint64_t first_block = uint64_t{block} + 8;
    // A stream starts with its first sample's block.
    if (index != 0 || first_block < 32)
        return 0;
    const uint32_t blocksize = new_file->blocksize;
    carved_file_reset(new_file);
    new_file->extension = "wv";
    new_file->min_size = first_block;
    if (blocksize >= 8) {
        new_file->block_check = block_check_wv;
        new_file->final_check = final_check_expected_size;
    }
    return 1;
}

void register_signatures_wv(format_stat_t *stat)
{
    register_signature(0, wv_magic, sizeof(wv_magic), header_check_wv, stat);
}

const format_desc_t format_wv = {"wv", "WavPack, Hybrid Lossless Wavefile Compressor", 0, 104857600, 1, 1,
                                 register_signatures_wv};
