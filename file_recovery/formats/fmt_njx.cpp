// Documents of a Chinese word processor; they end with a fixed footer.
#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

static const uint8_t njx_magic[] = {0x04, 0x4E, 0x6A, 0x0F};
static const uint8_t njx_footer[] = {0x4E, 0x4A, 0x2A, 0x04};

// On the scan road the file ends with its last footer seen before the next header.
static int block_check_njx(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return footer_track(buffer, buffer_size, file, njx_footer, sizeof(njx_footer), 0, false);
}

static void final_check_njx(carved_file_t *file)
{
    truncate_at_last_footer(file, njx_footer, sizeof(njx_footer), 0);
}

static int header_check_njx(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                            carved_file_t *new_file)
{
    if (!bytes_at(buffer, buffer_size, 6, "NJStar", 6))
        return 0;
    carved_file_reset(new_file);
    new_file->extension = "njx";
    new_file->block_check = block_check_njx;
    new_file->final_check = final_check_njx;
    return 1;
}

void register_signatures_njx(format_stat_t *stat)
{
    register_signature(0, njx_magic, sizeof(njx_magic), header_check_njx, stat);
}

const format_desc_t format_njx = {
    "njx",
    "NJStar Document",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_njx};
