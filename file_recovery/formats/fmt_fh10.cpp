// FreeHand 10 drawings, known by their first records; at least 4096 bytes, they run to
// the next file found.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t fh10_magic[] = {0x1C, 0x01, 0x00, 0x00, 0x02, 0x00, 0x04, 0x1C, 0x01, 0x14, 0x00, 0x02,
                                     0x00, 0x14, 0x1C, 0x01, 0x16, 0x00, 0x02, 0x00, 0x08, 0x1C, 0x01, 0x1E,
                                     0x00, 0x0A, 'F',  'r',  'e',  'e',  'H',  'a',  'n',  'd',  '1',  '0'};

static int header_check_fh10(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    // Every signature match is accepted. No field is read, so no size is known and the drawing
    // runs until the next file's header.
    format_accept(new_file, "fh10");
    // Anything shorter than 4096 bytes falls below the minimum and is not kept.
    new_file->min_size = 4096;
    return 1;
}

void register_signatures_fh10(format_stat_t *stat)
{
    register_signature(0, fh10_magic, sizeof(fh10_magic), header_check_fh10, stat);
}

const format_desc_t format_fh10 = {
    "fh10",
    "Macromedia Freehand 10",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_fh10};
