// Paint Shop Pro pictures: from version 4 on, a chain of blocks ("~BK" 00, an id, the
// block's length) followed to the first bytes that start none.
#include "file_recovery/formats/pictures.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

// The text and the five zero bytes after it fill 32 bytes, so the major version read at 32 follows
// them directly.
static const uint8_t psp_magic[] = {'P', 'a', 'i', 'n', 't', ' ', 'S', 'h', 'o', 'p', ' ', 'P', 'r', 'o', ' ', 'I',
                                    'm', 'a', 'g', 'e', ' ', 'F', 'i', 'l', 'e', 0x0A, 0x1A, 0, 0, 0, 0, 0};
// Each block of the chain starts with these four bytes; the first block must sit at offset 36.
static const uint8_t psp_block_magic[] = {'~', 'B', 'K', 0x00};

int header_check_psp(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint16_t major = 0;
    // Both the block magic at 36 and the major version at 32 must be in the buffer and the magic
    // must match, or no file starts here.
    if (!bytes_at(buffer, buffer_size, 36, psp_block_magic, 4) || !read_u16(buffer, buffer_size, 32, &major))
        return 0;
    // The file is first accepted with no end; only versions after 3 get the chain walk below.
    format_accept(new_file, "psp");
    // Version 3 block headers are longer; their chain is not followed.
    if (major > 3 && new_file->blocksize >= 16) {
        // The walk starts at offset 36, the first block.
        new_file->expected_size = 36;
        new_file->block_check = block_check_psp;
        new_file->final_check = final_check_expected_size;
    }
    return 1;
}

// One block: four magic bytes, then at offset 6 a 32-bit length of the data after the 10-byte
// block header.
static int psp_block(const uint8_t *block, uint64_t *cursor, carved_file_t *)
{
    // Bytes that start no block end the chain: the file ends here.
    if (memcmp(block, psp_block_magic, 4) != 0)
        return DC_STOP;
    // The cursor moves past the header and the data, e.g. a length of 100 moves it 110 bytes; an
    // advance that cursor_advance refuses also stops the walk.
    return cursor_advance(cursor, 10 + uint64_t{load_u32(block + 6)}) ? DC_CONTINUE : DC_STOP;
}

int block_check_psp(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    // 10 is the length of a block header, the bytes psp_block reads at each cursor.
    return cursor_walk(buffer, buffer_size, file, 10, psp_block);
}

void register_signatures_psp(format_stat_t *stat)
{
    register_signature(0, psp_magic, sizeof(psp_magic), header_check_psp, stat);
}

const format_desc_t format_psp = {
    "psp",
    "Paint Shop Pro Image File",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_psp};
