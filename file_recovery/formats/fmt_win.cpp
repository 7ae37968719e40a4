// Opera preference files: UTF-8 text after a byte-order mark, followed block by block
// until the text stops.
#include "file_recovery/formats/txt.h"

#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

// Only the first 31 bytes are matched: the three-byte mark plus the 28 characters up to and
// including the dot, so the digit after the dot is never tested.
static const char win_magic[] = "\xEF\xBB\xBFOpera Preferences version 2.";

int block_check_win(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    // Only the first half of the buffer is examined, and that half's length serves as the block
    // size for the text scan.
    const uint32_t blocksize = buffer_size / 2;
    // The file's first block starts with the byte-order mark.
    const uint32_t skip = file->expected_size == 0 ? 3 : 0;
    // This flag is set by txt_block_run and passed on to txt_block_end with the run length.
    bool nul = false;
    const uint32_t run = txt_block_run(buffer, blocksize, file->size, skip, &nul);
    return txt_block_end(file, blocksize, run, skip, nul);
}

int header_check_win(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    // The 31 here must equal the length registered below, or the recheck and the signature would
    // test different prefixes.
    if (!bytes_at(buffer, buffer_size, 0, win_magic, 31))
        return 0;
    carved_file_reset(new_file);
    new_file->extension = "win";
    new_file->block_check = block_check_win;
    // The final check relies on file->expected_size, which the block check works from.
    new_file->final_check = final_check_expected_size;
    return 1;
}

void register_signatures_win(format_stat_t *stat)
{
    register_signature(0, win_magic, 31, header_check_win, stat);
}

const format_desc_t format_win = {
    "win",
    "Opera preferences",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_win};
