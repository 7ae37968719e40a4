// Acoustic measurement files: 48-byte records, each starting with "RT60", followed
// until the first that does not.
#include "file_recovery/formats/science.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

#include <cstring>

static const uint8_t idx_magic[] = {'R', 'T', '6', '0'};

#define IDX_RECORD 48u

int header_check_idx(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *in_progress,
                     carved_file_t *new_file)
{
    // A record of the file in progress at a block start is not a new file.
    if (!bytes_at(buffer, buffer_size, 24, idx_magic, sizeof(idx_magic)) ||
        (in_progress->stat != nullptr && in_progress->block_check == block_check_idx))
        return 0;
    format_accept(new_file, "idx");
    new_file->min_size = IDX_RECORD;
    new_file->block_check = block_check_idx;
    return 1;
}

static int idx_record(const uint8_t *record, uint64_t *cursor, carved_file_t *)
{
    if (memcmp(record, idx_magic, sizeof(idx_magic)) != 0)
        return DC_STOP;
    *cursor += IDX_RECORD;
    return DC_CONTINUE;
}

int block_check_idx(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return cursor_walk(buffer, buffer_size, file, sizeof(idx_magic), idx_record);
}

void register_signatures_idx(format_stat_t *stat)
{
    register_signature(0, idx_magic, sizeof(idx_magic), header_check_idx, stat);
}

const format_desc_t format_idx = {"idx", "RT60", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_idx};
