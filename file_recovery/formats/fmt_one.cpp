// Notebook sections: the file-format identifier, then a header that gives the file's
// expected length.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

// {7B5C52E4-D88C-4DA7-AEB1-5378D02996D3} as stored.
static const uint8_t one_magic[] = {0xE4, 0x52, 0x5C, 0x7B, 0x8C, 0xD8, 0xA7, 0x4D,
                                    0xAE, 0xB1, 0x53, 0x78, 0xD0, 0x29, 0x96, 0xD3};

// Takes the file's length from the header, so the carve can end there instead of at the next file
// found.
static int header_check_one(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                            carved_file_t *new_file)
{
    uint32_t size = 0;
    // The length field covers bytes 196 to 199, so any length under 200 would end inside the
    // header itself (196 + 4 = 200). A buffer too short to read the field rejects the match too.
    if (!read_u32(buffer, buffer_size, 196, &size) || size < 200)
        return 0;
    // The length is passed on as read; format_accept_sized gets format_one as well as the length.
    format_accept_sized(new_file, "one", &format_one, size);
    // Keeps the minimum in step with the check above.
    new_file->min_size = 200;
    return 1;
}

void register_signatures_one(format_stat_t *stat)
{
    register_signature(0, one_magic, sizeof(one_magic), header_check_one, stat);
}

const format_desc_t format_one = {
    "one",
    "Microsoft OneNote",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_one};
