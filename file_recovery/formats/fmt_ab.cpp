// Mac address books: records one after the other, each beginning with "LJ", a kind
// byte, a zero byte and its length (BE32, at least its 8-byte head). The file ends at
// the first broken record.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/databases.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

static const uint8_t ab_magic[] = {'L', 'J'};
#define AB_RECORD_HEAD 8u

int header_check_ab(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                    carved_file_t *new_file)
{
    uint32_t length = 0;
    if (!in_bounds(buffer_size, 0, AB_RECORD_HEAD) || (buffer[2] != 0x1A && buffer[2] != 0x0A) || buffer[3] != 0 ||
        !read_be32(buffer, buffer_size, 4, &length) || length < AB_RECORD_HEAD)
        return 0;
    format_accept(new_file, "ab");
    if (new_file->blocksize >= AB_RECORD_HEAD) {
        new_file->expected_size = length;
        new_file->block_check = block_check_ab;
        new_file->final_check = final_check_expected_size;
    }
    return 1;
}

// A record's length moves the cursor; a broken record, or one that would carry the
// file past the format's maximum size, ends it.
static int ab_record(const uint8_t *record, uint64_t *cursor, carved_file_t *)
{
    const uint32_t length = load_be32(record + 4);
    if (record[0] != 'L' || record[1] != 'J' || record[3] != 0 || length < AB_RECORD_HEAD ||
        *cursor + length > format_ab.max_size)
        return DC_STOP;
    *cursor += length;
    return DC_CONTINUE;
}

int block_check_ab(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return cursor_walk(buffer, buffer_size, file, AB_RECORD_HEAD, ab_record);
}

void register_signatures_ab(format_stat_t *stat)
{
    register_signature(0, ab_magic, sizeof(ab_magic), header_check_ab, stat);
}

const format_desc_t format_ab = {"ab", "MAC Address Book", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_ab};
