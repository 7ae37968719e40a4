// Sonar data files (versions 3 to 5), known by their head and frame fields; they run
// to the next file found.
#include "file_recovery/formats/science.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

// The fourth byte is the version. header_check_ddf reads it at buffer[3] to choose which beam and
// sample counts it accepts.
static const uint8_t ddf3_magic[] = {'D', 'D', 'F', 0x03};
static const uint8_t ddf4_magic[] = {'D', 'D', 'F', 0x04};
static const uint8_t ddf5_magic[] = {'D', 'D', 'F', 0x05};

// The recording's start "YYYY-MM-DD_hhmmss" at 63, as local time; 0 when it isn't one.
static uint64_t ddf_time(const uint8_t *buffer, uint32_t buffer_size)
{
    // The 17 bytes run from 63 to 79. Separators must stand at 67, 70 and 73, and every other
    // position must be a digit.
    if (!in_bounds(buffer_size, 63, 17) || buffer[67] != '-' || buffer[70] != '-' || buffer[73] != '_')
        return 0;
    // For example, "2012-05-17_134502" gives year 2012 from 63-66, month 5 from 68, day 17 from
    // 71, and 13:45:02 from 74, 76 and 78.
    static const int digit_at[] = {63, 64, 65, 66, 68, 69, 71, 72, 74, 75, 76, 77, 78, 79};
    for (int i : digit_at)
        if (!is_digit(buffer[i]))
            return 0;
    return local_time_to_unix(digits_value(buffer + 63, 4), digits_value(buffer + 68, 2),
                              digits_value(buffer + 71, 2), digits_value(buffer + 74, 2),
                              digits_value(buffer + 76, 2), digits_value(buffer + 78, 2));
}

int header_check_ddf(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    // The beam count is at 16 and the sample count at 24. If either read fails, the header is
    // refused.
    uint32_t beams = 0;
    uint32_t samples = 0;
    if (!read_u32(buffer, buffer_size, 16, &beams) || !read_u32(buffer, buffer_size, 24, &samples))
        return 0;
    // Version 5 allows 48, 64, 96 or 128 beams and 512 to 4096 samples. Versions 3 and 4 allow
    // only 48 or 96 beams with exactly 512 samples, so a version 4 head with 64 beams is refused.
    if (buffer[3] == 5) {
        if ((beams != 48 && beams != 64 && beams != 96 && beams != 128) || samples < 512 || samples > 4096)
            return 0;
    } else if ((beams != 48 && beams != 96) || samples != 512) {
        return 0;
    }
    format_accept(new_file, "ddf");
    // Acceptance doesn't depend on the time. It is 0 when bytes 63 to 79 are missing or aren't a
    // timestamp.
    new_file->time = ddf_time(buffer, buffer_size);
    return 1;
}

void register_signatures_ddf(format_stat_t *stat)
{
    // All three versions share one check, which tells them apart by byte 3.
    register_signature(0, ddf3_magic, sizeof(ddf3_magic), header_check_ddf, stat);
    register_signature(0, ddf4_magic, sizeof(ddf4_magic), header_check_ddf, stat);
    register_signature(0, ddf5_magic, sizeof(ddf5_magic), header_check_ddf, stat);
}

const format_desc_t format_ddf = {
    "ddf",
    "Didson Data File",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_ddf};
