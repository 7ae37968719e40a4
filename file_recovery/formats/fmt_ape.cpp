// Monkey's Audio: "MAC ", then the old header (before version 3.98) or a descriptor
// followed by the header. The frames give no length of their own, so a file grows to
// the next file found.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/audio.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

static const uint8_t ape_magic[] = {'M', 'A', 'C', ' '};

static bool ape_channels(uint16_t channels)
{
    return channels == 1 || channels == 2;
}

int header_check_ape(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    if (!in_bounds(buffer_size, 0, 28))
        return 0;
    if (load_u16(buffer + 4) < 3980) {
        if (!ape_channels(load_u16(buffer + 10)) || load_u32(buffer + 12) == 0 || load_u32(buffer + 24) == 0)
            return 0;
    } else {
        const uint64_t descriptor = load_u32(buffer + 8);
        const uint32_t wav_header = load_u32(buffer + 20);
        uint16_t channels = 0;
        if (descriptor < 52 || (wav_header >= 1 && wav_header <= 23) || !in_bounds(buffer_size, descriptor, 24) ||
            !read_u16(buffer, buffer_size, descriptor + 18, &channels) || !ape_channels(channels))
            return 0;
    }
    carved_file_reset(new_file);
    new_file->extension = "ape";
    return 1;
}

void register_signatures_ape(format_stat_t *stat)
{
    register_signature(0, ape_magic, sizeof(ape_magic), header_check_ape, stat);
}

const format_desc_t format_ape = {"ape", "Monkey's Audio compressed format", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1,
                                  register_signatures_ape};
