// Spectroscopy images: a 4100-byte header whose frame dimensions, frame count and
// data type give the file's length.
#include "file_recovery/formats/science.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/disk/log.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t spe_magic[] = {0x67, 0x45, 0x23, 0x01};

#define SPE_HEADER 4100u

int header_check_spe(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint16_t last = 0;
    uint16_t x = 0;
    uint16_t y = 0;
    uint32_t frames_field = 0;
    uint16_t type_field = 0;
    if (!read_u16(buffer, buffer_size, 4098, &last) || last != 0x5555 || !read_u16(buffer, buffer_size, 42, &x) ||
        !read_u16(buffer, buffer_size, 656, &y) || !read_u32(buffer, buffer_size, 1446, &frames_field) ||
        !read_u16(buffer, buffer_size, 108, &type_field))
        return 0;
    const int32_t frames = static_cast<int32_t>(frames_field);
    const int16_t type = static_cast<int16_t>(type_field);
    if (frames <= 0)
        return 0;
    // Floats and longs take 4 bytes, the 16-bit types 2. x * y * b is below 2^34 and
    // frames below 2^31: only their product can overflow, which no file can hold.
    const uint64_t frame = uint64_t{x} * y * (type < 2 ? 4 : 2);
    if (frame != 0 && static_cast<uint64_t>(frames) > (UINT64_MAX - SPE_HEADER) / frame)
        return 0;
    const uint64_t size = SPE_HEADER + frame * static_cast<uint64_t>(frames);
    log_message(LOG_LEVEL_DETAIL, "spe xdim=%u ydim=%u NumFrames=%u datatype=%u size=%llu\n", x, y,
                static_cast<unsigned>(frames), static_cast<unsigned>(type), static_cast<unsigned long long>(size));
    format_accept_sized(new_file, "spe", &format_spe, size);
    new_file->min_size = SPE_HEADER;
    return 1;
}

void register_signatures_spe(format_stat_t *stat)
{
    register_signature(2996, spe_magic, sizeof(spe_magic), header_check_spe, stat);
}

const format_desc_t format_spe = {
    "spe",
    "WinSpec bitmap image",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_spe};
