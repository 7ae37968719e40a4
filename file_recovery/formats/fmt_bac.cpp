// Bacula volumes: a chain of blocks, each giving its length; the volume ends before the
// first block that breaks the chain.
#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/disk/log.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/disk_images.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

// Registered at offset 8: four zero bytes, then the block tag at 12 that each later block must
// also carry.
static const uint8_t bac_magic[] = {0x00, 0x00, 0x00, 0x00, 'B', 'B', '0', '2'};
#define BAC_BLOCK_HEADER 24u
// A window this small can't hold what the block check needs.
#define BAC_WINDOW_MIN 48u

int header_check_bac(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint32_t length = 0;
    // The first block's big-endian length at offset 4 must at least cover its 24-byte header.
    if (!read_be32(buffer, buffer_size, 4, &length) || length < BAC_BLOCK_HEADER)
        return 0;
    format_accept(new_file, "bac");
    new_file->min_size = length;
    // The walk starts from the first block at the file's start.
    new_file->expected_size = 0;
    // With blocks smaller than a block header, no walk is set, and the volume runs to the next
    // file found.
    if (new_file->blocksize >= BAC_BLOCK_HEADER) {
        new_file->block_check = block_check_bac;
        new_file->final_check = final_check_expected_size;
    }
    return 1;
}

// Each block must carry the tag at +12 and a length of at least 24. The cursor then moves by that
// length.
static int bac_step(const uint8_t *block, uint64_t *cursor, carved_file_t *)
{
    const uint32_t length = load_be32(block + 4);
    if (memcmp(block + 12, "BB02", 4) != 0 || length < BAC_BLOCK_HEADER) {
        log_message(LOG_LEVEL_ERROR, "file_bac: invalid block at %llu\n", static_cast<unsigned long long>(*cursor));
        return DC_STOP;
    }
    // A length that overflows the cursor or passes the format's maximum ends the chain too.
    if (!cursor_advance(cursor, length) || *cursor > format_bac.max_size)
        return DC_STOP;
    return DC_CONTINUE;
}

int block_check_bac(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    // Both checks are cleared together, so the expected-size final check can't cut the file at a
    // cursor the walk never set.
    if (buffer_size < BAC_WINDOW_MIN) {
        file->block_check = nullptr;
        file->final_check = nullptr;
        return DC_CONTINUE;
    }
    // Each step reads the 24-byte block header at the cursor.
    return cursor_walk(buffer, buffer_size, file, BAC_BLOCK_HEADER, bac_step);
}

void register_signatures_bac(format_stat_t *stat)
{
    register_signature(8, bac_magic, sizeof(bac_magic), header_check_bac, stat);
}

const format_desc_t format_bac = {"bac", "Bacula backup", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_bac};
