// Game-maker projects: a magic number, then the version (600 for gm6, 500 for gmd).
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/app_data.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

// The two signatures differ only in their second word, which is the version that header_check_gm6
// reads back.
static const uint8_t gm6_magic[] = {0x91, 0xD5, 0x12, 0x00, 0x58, 0x02, 0x00, 0x00};
static const uint8_t gmd_magic[] = {0x91, 0xD5, 0x12, 0x00, 0xF4, 0x01, 0x00, 0x00};

int header_check_gm6(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint32_t magic = 0, version = 0;
    // Both words are read as 32-bit values. If the buffer is too short for either word, the hit is
    // dropped.
    if (!read_u32(buffer, buffer_size, 0, &magic) || !read_u32(buffer, buffer_size, 4, &version) ||
        magic != 1234321)
        return 0;
    // The version alone picks the extension: 600 gives gm6, and 500 gives gmd.
    if (version == 600)
        return format_accept(new_file, "gm6");
    if (version == 500)
        return format_accept(new_file, "gmd");
    // Any other version is rejected, even when the magic number matches.
    return 0;
}

void register_signatures_gm6(format_stat_t *stat)
{
    register_signature(0, gm6_magic, sizeof(gm6_magic), header_check_gm6, stat);
    // Both signatures share one check, and that check tells them apart by the version.
    register_signature(0, gmd_magic, sizeof(gmd_magic), header_check_gm6, stat);
}

const format_desc_t format_gm6 = {
    "gm6",
    "Game Maker",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_gm6};
