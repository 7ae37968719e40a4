// Camera raw video: a file header block, then blocks that each give their type (four
// letters or digits) and size; followed block by block.
#include "file_recovery/formats/video.h"

#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

// Blocks claiming less than this end both walks; it is also how many bytes the final check reads
// for each block's head.
#define MLV_BLOCK_MIN 16u

// ASCII letters and digits only, so a block type made of any other bytes marks where the stream
// stops.
static bool mlv_is_alnum(uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_digit(c);
}

bool mlv_is_alnum4(const uint8_t *p)
{
    return mlv_is_alnum(p[0]) && mlv_is_alnum(p[1]) && mlv_is_alnum(p[2]) && mlv_is_alnum(p[3]);
}

int header_check_mlv(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint32_t header_size = 0;
    uint16_t number = 0;
    uint16_t count = 0;
    if (!read_u32(buffer, buffer_size, 4, &header_size) || !read_u16(buffer, buffer_size, 24, &number) ||
        !read_u16(buffer, buffer_size, 26, &count))
        return 0;
    // The header block's size at 4 must be over 51, and the number at 24 must be below the count
    // at 26 unless both are 0: 2 of 5 passes, 5 of 5 fails.
    if (header_size <= 51 || !(number < count || (number == 0 && count == 0)))
        return 0;
    const uint32_t blocksize = new_file->blocksize;
    format_accept(new_file, "mlv");
    new_file->final_check = final_check_mlv;
    // Only block sizes of 17 or more get the block walk; at smaller sizes the final check alone
    // bounds the file.
    if (blocksize >= 17)
        new_file->block_check = block_check_mlv;
    return 1;
}

// The little-endian size at 4 counts the whole block, head included, so the cursor moves by it
// alone: a 52-byte header block at 0 moves it to 52.
static int mlv_step(const uint8_t *block, uint64_t *cursor, carved_file_t *)
{
    const uint32_t size = load_u32(block + 4);
    if (size < MLV_BLOCK_MIN || !mlv_is_alnum4(block) || !cursor_advance(cursor, size))
        return DC_STOP;
    return DC_CONTINUE;
}

int block_check_mlv(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return cursor_walk(buffer, buffer_size, file, 8, mlv_step);
}

// Keeps only whole blocks from offset 0: a block with a bad head, or one running past what was
// written, cuts the file at its start. Blocks of 52 and 100 in a 200-byte file cut it to 152.
void final_check_mlv(carved_file_t *file)
{
    uint64_t offset = 0;
    while (offset < file->size) {
        uint8_t head[MLV_BLOCK_MIN];
        if (file_read_at(file->handle, offset, head, sizeof(head)) != sizeof(head))
            break;
        const uint32_t size = load_u32(head + 4);
        // Size is compared with what remains after offset, so offset + size can't wrap.
        if (size < MLV_BLOCK_MIN || !mlv_is_alnum4(head) || size > file->size - offset)
            break;
        offset += size;
    }
    file->size = offset;
}

void register_signatures_mlv(format_stat_t *stat)
{
    register_signature(0, "MLVI", 4, header_check_mlv, stat);
}

const format_desc_t format_mlv = {
    "mlv",
    "Magic Lantern Video",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_mlv};
