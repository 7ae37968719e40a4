// GIF pictures, carved exactly: the blocks and their sub-blocks are followed to the
// trailer byte.
#include "file_recovery/formats/gif.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

static const uint8_t gif87a_magic[] = {'G', 'I', 'F', '8', '7', 'a'};
static const uint8_t gif89a_magic[] = {'G', 'I', 'F', '8', '9', 'a'};

// Bytes of the colour table a packed field announces (none when bit 7 is clear).
static uint64_t gif_colour_table_size(uint8_t packed)
{
    // The table holds 2^(n+1) three-byte entries, where n is the low three bits of the packed
    // field. For example, packed 0x87 gives 3 << 8 = 768 bytes, and packed 0x80 gives 6.
    return (packed & 0x80) != 0 ? 3u << ((packed & 0x07) + 1) : 0;
}

int header_check_gif(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint8_t packed = 0;
    if (!read_u8(buffer, buffer_size, 10, &packed))
        return 0;
    // The first block follows the 13 bytes of signature and screen descriptor, plus the global
    // table. With packed 0xF7, it starts at 13 + 768 = 781.
    const uint64_t first_block = 13 + gif_colour_table_size(packed);
    uint8_t introducer = 0;
    // Only a readable byte that is neither '!' nor ',' rejects the file. A first block that lies
    // past the buffer is left to the walk.
    if (read_u8(buffer, buffer_size, first_block, &introducer) && introducer != '!' && introducer != ',')
        return 0;
    carved_file_reset(new_file);
    new_file->extension = "gif";
    new_file->min_size = 42;
    // The walk and its final check are set only for blocks of two bytes or more. With smaller
    // blocks, the file is kept without them.
    if (new_file->blocksize >= 2) {
        // From here on, expected_size is the walk's cursor: an offset from the start of the file.
        new_file->expected_size = first_block;
        new_file->block_check = block_check_gif;
        new_file->final_check = final_check_gif;
    }
    return 1;
}

// This walks the blocks with the cursor in expected_size. When the window runs out, block_check is
// set to the variant that resumes in the same state: block_check_gif2 inside sub-blocks,
// block_check_gif at a block boundary.
static int gif_follow(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file, bool in_sub_blocks)
{
    const block_window_t w = block_window(buffer, buffer_size, file);
    uint64_t &c = file->expected_size;
    for (;;) {
        if (in_sub_blocks) {
            // Each sub-block is its length byte and that many bytes; length 0 ends them.
            while (w.holds(c, 1)) {
                const uint8_t n = *w.at(c);
                // Only the length byte is read. For example, a length of 5 moves the cursor 6
                // bytes, and those bytes may lie past this window.
                c += uint64_t{n} + 1;
                if (n == 0) {
                    in_sub_blocks = false;
                    break;
                }
            }
            if (in_sub_blocks) {
                file->block_check = block_check_gif2;
                return DC_CONTINUE;
            }
        }
        if (!w.holds(c, 1)) {
            file->block_check = block_check_gif;
            return DC_CONTINUE;
        }
        switch (*w.at(c)) {
        case '!': // extension: introducer and label, then sub-blocks
            c += 2;
            in_sub_blocks = true;
            break;
        case ',': // image: the 10-byte descriptor, a local colour table, the code size
            // The local table flag is at byte 9, so the whole descriptor must be in the window. If
            // it is not, the cursor stays on the ',' and the next block starts there again.
            if (!w.holds(c, 10)) {
                file->block_check = block_check_gif;
                return DC_CONTINUE;
            }
            // This skips the descriptor (10 bytes), the code size (1 byte) and the local table.
            // For example, with byte 9 at 0x81 that is 11 + 12 = 23 bytes.
            c += 11 + gif_colour_table_size(w.at(c)[9]);
            in_sub_blocks = true;
            break;
        case ';':
            // The cursor ends one byte past the trailer, which is the file's length.
            c += 1;
            return DC_STOP;
        default:
            // Any other byte at a block boundary breaks the chain of blocks.
            return DC_ERROR;
        }
    }
}

int block_check_gif(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return gif_follow(buffer, buffer_size, file, false);
}

int block_check_gif2(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return gif_follow(buffer, buffer_size, file, true);
}

void final_check_gif(carved_file_t *file)
{
    // The file is kept only when the walk's end lies within the written data and the two bytes
    // before it are the 0 that closes the last sub-blocks and the ';' trailer. The size is then
    // cut to that end; otherwise it is set to 0.
    const uint64_t end = file->expected_size;
    uint8_t tail[2];
    if (end >= 2 && end <= file->size && file_read_at(file->handle, end - 2, tail, 2) == 2 && tail[0] == 0x00 &&
        tail[1] == 0x3B)
        file->size = end;
    else
        file->size = 0;
}

void register_signatures_gif(format_stat_t *stat)
{
    register_signature(0, gif87a_magic, sizeof(gif87a_magic), header_check_gif, stat);
    // Both versions use the same check; nothing after the signature depends on which one matched.
    register_signature(0, gif89a_magic, sizeof(gif89a_magic), header_check_gif, stat);
}

const format_desc_t format_gif = {
    "gif",
    "Graphic Interchange Format",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_gif};
