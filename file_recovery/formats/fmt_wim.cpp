// Windows imaging files: the header lists where its resources lie, so the image ends
// after the last of them (or after the header when they are all empty).
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/archives.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t wim_magic[] = {'M', 'S', 'W', 'I', 'M', 0, 0, 0};
// The lookup table, XML data, boot metadata and integrity table.
static const uint32_t wim_resources[] = {48, 72, 96, 124};
#define WIM_RESOURCE_SIZE 24u

int header_check_wim(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint32_t header = 0;
    if (!read_u32(buffer, buffer_size, 8, &header) || header < 208 ||
        !in_bounds(buffer_size, wim_resources[3], WIM_RESOURCE_SIZE))
        return 0;
    uint64_t end = header;
    for (uint32_t at : wim_resources) {
        // A 7-byte size, a flags byte, the offset.
        const uint64_t size = load_u32(buffer + at) | uint64_t{load_u32(buffer + at + 4) & 0xFFFFFF} << 32;
        uint64_t resource_end = load_u64(buffer + at + 8);
        // A resource whose end wraps is ignored.
        if (size != 0 && cursor_advance(&resource_end, size) && resource_end > end)
            end = resource_end;
    }
    return format_accept_sized(new_file, "wim", &format_wim, end);
}

void register_signatures_wim(format_stat_t *stat)
{
    register_signature(0, wim_magic, sizeof(wim_magic), header_check_wim, stat);
}

const format_desc_t format_wim = {"wim", "Windows imaging (WIM) image", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1,
                                  register_signatures_wim};
