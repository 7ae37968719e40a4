// Camera clips made of records that each start with their big-endian length and 'R'.
// The first version's records are followed up to the end record; the second's are not.
#include "file_recovery/formats/video.h"

#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

#define R3D_HEADER 8u
#define R3D_NAME_AT 67u

int header_check_r3d(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint32_t length = 0;
    if (!read_be32(buffer, buffer_size, 0, &length) || length < R3D_HEADER ||
        !bytes_at(buffer, buffer_size, 10, "R1", 2))
        return 0;
    const uint32_t blocksize = new_file->blocksize;
    format_accept(new_file, "r3d");
    new_file->rename = rename_r3d;
    if (blocksize >= R3D_HEADER) {
        new_file->block_check = block_check_r3d;
        new_file->final_check = final_check_expected_size;
    }
    return 1;
}

int header_check_r3d_v2(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                        carved_file_t *new_file)
{
    if (!bytes_at(buffer, buffer_size, 10, "R2", 2))
        return 0;
    return format_accept(new_file, "r3d");
}

static int r3d_step(const uint8_t *p, uint64_t *cursor, carved_file_t *file)
{
    const uint32_t length = load_be32(p);
    if (length < R3D_HEADER || p[4] != 'R' || !cursor_advance(cursor, length))
        return DC_STOP;
    // After the end record the clip ends at the cursor: the file is then only grown
    // to the block that holds it, so what follows is free for other files.
    if (p[5] == 'E' && p[6] == 'O') {
        file->block_check = block_check_expected_size;
        return WALK_WAIT;
    }
    return DC_CONTINUE;
}

int block_check_r3d(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    const int r = cursor_walk(buffer, buffer_size, file, R3D_HEADER, r3d_step);
    if (r == DC_CONTINUE && file->block_check == block_check_expected_size)
        return block_check_expected_size(buffer, buffer_size, file);
    return r;
}

void rename_r3d(const char *path)
{
    uint8_t head[512];
    const int64_t got = video_written_head(path, head, sizeof(head));
    if (got < 10)
        return;
    // The clip's name: letters, digits and '_' up to a zero byte or '.'.
    uint32_t end = R3D_NAME_AT;
    while (end < got && head[end] != 0 && head[end] != '.') {
        const uint8_t c = head[end];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_digit(c) || c == '_'))
            return;
        end++;
    }
    if (end > R3D_NAME_AT)
        rename_file_with_text(path, reinterpret_cast<const char *>(head + R3D_NAME_AT), end - R3D_NAME_AT, 0,
                              nullptr, 1, 0);
}

void register_signatures_r3d(format_stat_t *stat)
{
    register_signature(4, "RED1", 4, header_check_r3d, stat);
    register_signature(4, "RED2", 4, header_check_r3d_v2, stat);
}

const format_desc_t format_r3d = {
    "r3d",
    "RED r3d camera",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_r3d};
