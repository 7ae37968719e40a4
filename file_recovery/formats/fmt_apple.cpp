// AppleSingle and AppleDouble files: magic and version 2; nothing gives their end.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/app_data.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

// Matched whole, so the last four bytes act as a version check: a file whose version word is not 2
// is never offered to the check.
static const uint8_t apple_magic[] = {0x00, 0x05, 0x16, 0x07, 0x00, 0x02, 0x00, 0x00};

int header_check_apple(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    // Accepts on the signature alone. The buffer is not read, so no length, end or time is set.
    return format_accept(new_file, "apple");
}

void register_signatures_apple(format_stat_t *stat)
{
    // All 8 bytes are registered at offset 0.
    register_signature(0, apple_magic, sizeof(apple_magic), header_check_apple, stat);
}

const format_desc_t format_apple = {
    "apple",
    "AppleSingle/AppleDouble",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_apple};
