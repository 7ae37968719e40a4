// Flash movies, compressed ("CWS") or not ("FWS"), whose header announces their length.
#include "file_recovery/formats/video.h"

#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

bool swf_read_sbits(const uint8_t *data, uint64_t size, uint64_t *cursor, uint32_t width, int32_t *value)
{
    if (width == 0 || width > 32 || *cursor > size * 8 || width > size * 8 - *cursor)
        return false;
    uint64_t v = 0;
    for (uint32_t i = 0; i < width; i++) {
        const uint64_t bit = *cursor + i;
        v = v << 1 | ((data[bit / 8] >> (7 - bit % 8)) & 1u);
    }
    // Two's complement of width bits.
    if (((v >> (width - 1)) & 1) != 0)
        v |= ~uint64_t{0} << width;
    *value = static_cast<int32_t>(static_cast<int64_t>(v));
    *cursor += width;
    return true;
}

int header_check_swc(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint32_t length = 0;
    if (!read_u32(buffer, buffer_size, 4, &length) || buffer_size < 9)
        return 0;
    // The zlib stream's compression method is deflate.
    if (buffer[3] < 6 || buffer[3] > 20 || (buffer[8] & 0x0F) != 8 || length < 9)
        return 0;
    // The length is that of the uncompressed movie: the export holds the file, then
    // whatever follows it up to that length.
    return format_accept_sized(new_file, "swc", &format_swf, length);
}

int header_check_swf(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint32_t length = 0;
    if (!read_u32(buffer, buffer_size, 4, &length) || buffer_size < 9)
        return 0;
    if (buffer[3] < 3 || buffer[3] > 20 || length <= 8 || buffer[8] < 16)
        return 0;
    // The frame rectangle: a 5-bit field width, then x-min, x-max, y-min, y-max.
    const uint32_t width = buffer[8] >> 3;
    uint64_t cursor = 8 * 8 + 5;
    int32_t x_min = 0, x_max = 0, y_min = 0, y_max = 0;
    if (!swf_read_sbits(buffer, buffer_size, &cursor, width, &x_min) ||
        !swf_read_sbits(buffer, buffer_size, &cursor, width, &x_max) ||
        !swf_read_sbits(buffer, buffer_size, &cursor, width, &y_min) ||
        !swf_read_sbits(buffer, buffer_size, &cursor, width, &y_max))
        return 0;
    if (x_min != 0 || y_min != 0 || x_max <= 0 || y_max <= 0)
        return 0;
    return format_accept_sized(new_file, "swf", &format_swf, length);
}

void register_signatures_swf(format_stat_t *stat)
{
    register_signature(0, "CWS", 3, header_check_swc, stat);
    register_signature(0, "FWS", 3, header_check_swf, stat);
}

const format_desc_t format_swf = {
    "swf",
    "Macromedia Flash (Compiled)",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_swf};
