// FreeHand 5 drawings: the header gives the document's length, where the file ends.
#include "file_recovery/formats/pictures.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t fh5_magic[] = {'A', 'G', 'D', '1', 0xBE, 0xB8, 0xBB, 0xCE};

int header_check_fh5(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint32_t length = 0;
    // The document length is big-endian at offset 8. A value under 12 cannot cover the magic and
    // the field itself, so it is refused, as is a buffer too short to hold it.
    if (!read_be32(buffer, buffer_size, 8, &length) || length < 12)
        return 0;
    format_accept(new_file, "fh5");
    // expected_size_clamp bounds the declared length to format_fh5's size limits.
    new_file->expected_size = expected_size_clamp(&format_fh5, length);
    new_file->min_size = 4096;
    // Stopped at its length, so the files after it are found.
    new_file->block_check = block_check_expected_size;
    new_file->final_check = final_check_fh5;
    return 1;
}

// A carve shorter than expected_size is dropped by zeroing its size. A longer one keeps at most
// 4096 bytes past the declared length; for example, expected 10000 with size 20000 becomes 14096.
void final_check_fh5(carved_file_t *file)
{
    if (file->size < file->expected_size)
        file->size = 0;
    else if (file->size > file->expected_size + 4096)
        file->size = file->expected_size + 4096;
}

void register_signatures_fh5(format_stat_t *stat)
{
    register_signature(0, fh5_magic, sizeof(fh5_magic), header_check_fh5, stat);
}

const format_desc_t format_fh5 = {
    "fh5",
    "Macromedia Freehand 5",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_fh5};
