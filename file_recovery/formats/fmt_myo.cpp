// Mind Your Own Business files: their length less one at 0, and "FC!DEF" deep in the
// header.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/databases.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

static const uint8_t myo_magic[] = {'F', 'C', '!', 'D', 'E', 'F'};
#define MYO_MAGIC_AT 2510u

int header_check_myo(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint32_t last = 0;
    if (!read_u32(buffer, buffer_size, 0, &last))
        return 0;
    // The 32-bit value is widened before the one is added, so 0xFFFFFFFF gives 2^32 rather than
    // wrapping round to 0.
    const uint64_t size = uint64_t{last} + 1;
    // The file must reach past its own signature: 2510 + 6 = 2516 bytes at least.
    if (size < MYO_MAGIC_AT + sizeof(myo_magic))
        return 0;
    return format_accept_sized(new_file, "myo", &format_myo, size);
}

void register_signatures_myo(format_stat_t *stat)
{
    // The signature is matched 2510 bytes into the buffer, so the header check's buffer starts at
    // the file's first byte.
    register_signature(MYO_MAGIC_AT, myo_magic, sizeof(myo_magic), header_check_myo, stat);
}

const format_desc_t format_myo = {"myo", "Mind Your Own Business", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1,
                                  register_signatures_myo};
