// Macintosh pictures with their 512-byte lead: the picture frame and the source
// rectangle must be sound. They run to the next file found; a written copy is cut
// where its opcodes reach the end of the picture.
#include "file_recovery/formats/pictures.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

// Version 2 opcode and header opcode.
static const uint8_t pct_magic[] = {0x00, 0x11, 0x02, 0xFF, 0x0C, 0x00};

static int16_t pct_coordinate(const uint8_t *buffer, uint32_t at)
{
    return static_cast<int16_t>(load_be16(buffer + at));
}

int header_check_pct(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    if (!in_bounds(buffer_size, 512, 36) || memcmp(buffer + 522, pct_magic, sizeof(pct_magic)) != 0)
        return 0;
    // Picture frame: top, left, bottom, right; it starts at the origin.
    const int16_t top = pct_coordinate(buffer, 514), left = pct_coordinate(buffer, 516);
    const int16_t bottom = pct_coordinate(buffer, 518), right = pct_coordinate(buffer, 520);
    if (top > bottom || left > right || top != 0 || left != 0)
        return 0;
    const int16_t src_top = pct_coordinate(buffer, 540), src_left = pct_coordinate(buffer, 542);
    const int16_t src_bottom = pct_coordinate(buffer, 544), src_right = pct_coordinate(buffer, 546);
    if (!(src_top <= src_bottom && src_left <= src_right) && !(src_right <= src_bottom && src_left <= src_top))
        return 0;
    if (src_left != 0)
        return 0;
    format_accept(new_file, "pct");
    new_file->min_size = load_be16(buffer + 512);
    new_file->final_check = final_check_pct;
    return 1;
}

void final_check_pct(carved_file_t *file)
{
    if (file->size <= 527 || file->size < file->min_size) {
        file->size = 0;
        return;
    }
    // The size field holds only the low 16 bits of the length after the lead, and some
    // writers put a constant there: the opcodes tell. A walk that finds no end keeps
    // what was written.
    const uint64_t end = pct_picture_end(file->handle, file->size);
    if (end != 0)
        file->size = end;
}

void register_signatures_pct(format_stat_t *stat)
{
    register_signature(522, pct_magic, sizeof(pct_magic), header_check_pct, stat);
}

const format_desc_t format_pct = {
    "pct",
    "Macintosh Picture",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_pct};
