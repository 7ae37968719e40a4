// Zope object databases (FileStorage): "FS21", then transaction records one after the
// other: an 8-byte transaction id, the record's length (BE64, without the copy of the
// length that follows the record), a status byte. The file ends after the last sound
// record.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/databases.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

static const uint8_t fs_magic[] = {'F', 'S', '2', '1'};
#define FS_FIRST_RECORD 4u
#define FS_RECORD_HEADER 17u
// A record holds at least its header and the four lengths after the status.
#define FS_LENGTH_MIN 15u

static bool fs_status(uint8_t c)
{
    return c == ' ' || c == 'c' || c == 'p' || c == 'u';
}

static bool fs_record_sound(const uint8_t *record)
{
    return load_be64(record + 8) >= FS_LENGTH_MIN && fs_status(record[16]);
}

int header_check_fs(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                    carved_file_t *new_file)
{
    if (!in_bounds(buffer_size, FS_FIRST_RECORD, FS_RECORD_HEADER) || !fs_record_sound(buffer + FS_FIRST_RECORD))
        return 0;
    format_accept(new_file, "fs");
    if (new_file->blocksize >= FS_RECORD_HEADER) {
        new_file->expected_size = FS_FIRST_RECORD;
        new_file->block_check = block_check_fs;
        new_file->final_check = final_check_expected_size;
    }
    return 1;
}

// The record at *cursor and the length copy after it; an advance that wraps or passes
// the format's maximum size ends the file as a broken record does.
static int fs_record(const uint8_t *record, uint64_t *cursor, carved_file_t *)
{
    if (!fs_record_sound(record))
        return DC_STOP;
    const uint64_t length = load_be64(record + 8);
    uint64_t next = *cursor;
    if (length > format_fs.max_size || !cursor_advance(&next, length + 8) || next > format_fs.max_size)
        return DC_STOP;
    *cursor = next;
    return DC_CONTINUE;
}

int block_check_fs(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return cursor_walk(buffer, buffer_size, file, FS_RECORD_HEADER, fs_record);
}

void register_signatures_fs(format_stat_t *stat)
{
    register_signature(0, fs_magic, sizeof(fs_magic), header_check_fs, stat);
}

const format_desc_t format_fs = {"fs", "Zope", 0, 209715200, 1, 1, register_signatures_fs};
