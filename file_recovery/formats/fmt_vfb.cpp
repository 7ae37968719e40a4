// Font editor sources: a file ends with its end record, followed as the blocks pass.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/executables.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t vfb_magic[] = {0x1A, 'W', 'L', 'F', '1', '0', 0x03, 0x00};
static const uint8_t vfb_footer[] = {0x00, 0x05, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00};

// On the scan road the file ends with the last end record seen before the next header.
static int block_check_vfb(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return footer_track(buffer, buffer_size, file, vfb_footer, sizeof(vfb_footer), 0, false);
}

void final_check_vfb(carved_file_t *file)
{
    truncate_at_last_footer(file, vfb_footer, sizeof(vfb_footer), 0);
}

int header_check_vfb(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    format_accept(new_file, "vfb");
    new_file->block_check = block_check_vfb;
    new_file->final_check = final_check_vfb;
    return 1;
}

void register_signatures_vfb(format_stat_t *stat)
{
    register_signature(0, vfb_magic, sizeof(vfb_magic), header_check_vfb, stat);
}

const format_desc_t format_vfb = {
    "vfb",
    "FontLab",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_vfb};
