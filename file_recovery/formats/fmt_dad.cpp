// Video-recorder files: a chain of "DHAV" records, each giving its own length.
#include "file_recovery/formats/video.h"

#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

// Each record's head is 16 bytes, and its length at 12 counts that head. A length below 16 would
// not move past the record.
#define DAD_HEADER 16u

int header_check_dad(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *in_progress,
                     carved_file_t *new_file)
{
    uint32_t length = 0;
    // The first record's length must be readable and at least 16; otherwise this is not taken as a
    // record.
    if (!read_u32(buffer, buffer_size, 12, &length) || length < DAD_HEADER)
        return 0;
    // A record of the file being followed, where its chain goes on.
    if (in_progress->stat != nullptr && in_progress->stat->descriptor == &format_dad &&
        (in_progress->expected_size == in_progress->size || in_progress->blocksize < DAD_HEADER))
        return 0;
    // A block smaller than one record head can't be walked. The file is then accepted with only
    // the first record's length as its minimum size.
    const uint32_t blocksize = new_file->blocksize;
    format_accept(new_file, "dad");
    // A first length of 0x400, for example, means the file is at least 1024 bytes long.
    new_file->min_size = length;
    if (blocksize >= DAD_HEADER) {
        new_file->block_check = block_check_dad;
        new_file->final_check = final_check_expected_size;
    }
    return 1;
}

// The cursor is at a record head. The tag must be "DHAV" and the length at least 16, and the
// cursor must advance without failing; any miss ends the file at this head.
static int dad_step(const uint8_t *p, uint64_t *cursor, carved_file_t *)
{
    // Read before the tag test; the walk hands over at least 16 bytes, so offset 12 is in reach.
    const uint32_t length = load_u32(p + 12);
    if (p[0] != 'D' || p[1] != 'H' || p[2] != 'A' || p[3] != 'V' || length < DAD_HEADER ||
        !cursor_advance(cursor, length))
        return DC_STOP;
    return DC_CONTINUE;
}

int block_check_dad(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    // DAD_HEADER is the number of bytes dad_step reads at each head.
    return cursor_walk(buffer, buffer_size, file, DAD_HEADER, dad_step);
}

void register_signatures_dad(format_stat_t *stat)
{
    // Four bytes are matched, without the string's zero byte.
    register_signature(0, "DHAV", 4, header_check_dad, stat);
}

const format_desc_t format_dad = {
    "dad",
    "Micae DVR",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_dad};
