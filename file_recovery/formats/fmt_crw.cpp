// Canon CIFF raw pictures. The root heap's table ends the file: its last entry is the
// ImageProps subheap (tag 0x300A, bytes 0A 30), and the table's own offset follows that
// entry, so the file ends 14 bytes after the tag.
#include "file_recovery/formats/pictures.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t crw_le[] = {'I', 'I'};
static const uint8_t crw_be[] = {'M', 'M'};
static const uint8_t crw_footer[] = {0x0A, 0x30};

int header_check_crw(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    if (!in_bounds(buffer_size, 0, 2) || buffer[0] != buffer[1] || !bytes_at(buffer, buffer_size, 6, "HEAPCCDR", 8))
        return 0;
    format_accept(new_file, "crw");
    new_file->block_check = block_check_crw;
    new_file->final_check = final_check_crw;
    return 1;
}

int block_check_crw(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return footer_track(buffer, buffer_size, file, crw_footer, sizeof(crw_footer), 12, false);
}

void final_check_crw(carved_file_t *file)
{
    truncate_at_last_footer(file, crw_footer, sizeof(crw_footer), 12);
}

void register_signatures_crw(format_stat_t *stat)
{
    register_signature(0, crw_le, sizeof(crw_le), header_check_crw, stat);
    register_signature(0, crw_be, sizeof(crw_be), header_check_crw, stat);
}

const format_desc_t format_crw = {
    "crw",
    "Canon Raw picture",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_crw};
