// ARJ archives. The main header may give the archive's size; without it the archive
// ends with an empty header (60 EA 00 00), followed as the blocks pass and searched
// again on the written file.
#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/archives.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t arj_magic[] = {0x60, 0xEA};
static const uint8_t arj_end[] = {0x60, 0xEA, 0x00, 0x00};
enum : uint8_t { ARJ_FLAG_GARBLED = 0x01, ARJ_FLAG_SIZE = 0x40, ARJ_MAIN_HEADER = 2 };

// Seconds since 1970 of a DOS date and time stamp (time in the low word).
static int64_t arj_stamp(uint32_t stamp)
{
    return dos_datetime_to_unix(static_cast<uint16_t>(stamp), static_cast<uint16_t>(stamp >> 16));
}

int header_check_arj(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint16_t basic = 0;
    uint32_t created = 0;
    uint32_t modified = 0;
    uint32_t size = 0;
    if (!read_u16(buffer, buffer_size, 2, &basic) || !read_u32(buffer, buffer_size, 12, &created) ||
        !read_u32(buffer, buffer_size, 16, &modified) || !read_u32(buffer, buffer_size, 20, &size))
        return 0;
    const uint8_t version = buffer[5];
    const uint8_t needed = buffer[6];
    const uint8_t flags = buffer[8];
    if (basic == 0 || basic > 2600 || version > 12 || version < needed || (flags & ARJ_FLAG_GARBLED) != 0 ||
        buffer[10] != ARJ_MAIN_HEADER)
        return 0;
    if ((flags & ARJ_FLAG_SIZE) != 0 && size < 35)
        return 0;
    format_accept(new_file, "arj");
    if ((flags & ARJ_FLAG_SIZE) != 0) {
        expected_size_pair(new_file, &format_arj, size);
    } else {
        new_file->block_check = block_check_arj;
        new_file->final_check = final_check_arj;
    }
    // Both stamps are DOS dates; the later one stands.
    const int64_t a = arj_stamp(created);
    const int64_t b = arj_stamp(modified);
    const int64_t later = a > b ? a : b;
    new_file->time = later > 0 ? static_cast<uint64_t>(later) : 0;
    return 1;
}

int block_check_arj(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return footer_track(buffer, buffer_size, file, arj_end, sizeof(arj_end), 0, false);
}

void final_check_arj(carved_file_t *file)
{
    truncate_at_last_footer(file, arj_end, sizeof(arj_end), 0);
}

void register_signatures_arj(format_stat_t *stat)
{
    register_signature(0, arj_magic, sizeof(arj_magic), header_check_arj, stat);
}

const format_desc_t format_arj = {"arj", "ARJ archive", 0, 2147483647, 1, 1, register_signatures_arj};
