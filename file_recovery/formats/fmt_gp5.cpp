// Guitar tablatures of the fifth version: a versioned signature, and a closing run of
// fields that ends the file.
#include "file_recovery/formats/video.h"

#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t gp5_header[] = {0x18, 'F', 'I', 'C', 'H', 'I', 'E', 'R', ' ', 'G', 'U', 'I',
                                     'T',  'A', 'R', ' ', 'P', 'R', 'O', ' ', 'v', '5', '.'};
// This is the thirteen-byte closing run whose last match marks the file's end.
static const uint8_t gp5_footer[] = {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00};

int header_check_gp5(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                      carved_file_t *new_file)
{
    // The index matched these bytes already. They are compared again against the buffer before the
    // file is accepted.
    if (!bytes_at(buffer, buffer_size, 0, gp5_header, sizeof(gp5_header)))
        return 0;
    format_accept(new_file, "gp5");
    // Unlike the walks that need a minimum block size, footer tracking is set for every file,
    // whatever its block size.
    new_file->block_check = block_check_gp5;
    new_file->final_check = final_check_gp5;
    return 1;
}

int block_check_gp5(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    // Each block is handed to footer_track together with the closing run and its length, so the
    // run is looked for as the blocks pass.
    return footer_track(buffer, buffer_size, file, gp5_footer, sizeof(gp5_footer), 0, false);
}

void final_check_gp5(carved_file_t *file)
{
    // The written copy is cut back at the last closing run, using the same footer and the same 0
    // that the tracking used.
    truncate_at_last_footer(file, gp5_footer, sizeof(gp5_footer), 0);
}

void register_signatures_gp5(format_stat_t *stat)
{
    register_signature(0, gp5_header, sizeof(gp5_header), header_check_gp5, stat);
}

const format_desc_t format_gp5 = {
    "gp5",
    "Guitar Pro 5",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_gp5};
