// 7-Zip archives: the start header gives where the next header lies and its size, so
// the archive's length is known from its first bytes.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/archives.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t sevenzip_magic[] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
// The signature header that the next-header offset counts from.
#define SEVENZIP_START_HEADER 32u

int header_check_7z(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                    carved_file_t *new_file)
{
    uint64_t offset = 0;
    uint64_t size = 0;
    if (buffer_size < SEVENZIP_START_HEADER || buffer[6] != 0 || !read_u64(buffer, buffer_size, 12, &offset) ||
        !read_u64(buffer, buffer_size, 20, &size) || size == 0)
        return 0;
    // A sum that wraps is no archive.
    uint64_t end = offset;
    if (!cursor_advance(&end, size) || !cursor_advance(&end, SEVENZIP_START_HEADER))
        return 0;
    format_accept_sized(new_file, "7z", &format_7z, end);
    new_file->min_size = 31;
    return 1;
}

void register_signatures_7z(format_stat_t *stat)
{
    register_signature(0, sevenzip_magic, sizeof(sevenzip_magic), header_check_7z, stat);
}

const format_desc_t format_7z = {"7z", "7zip archive file", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_7z};
