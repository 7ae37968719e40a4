// Digital Speech Standard dictation files: the header holds the recording's start and
// end as twelve digits each (YYMMDDhhmmss); the first one is the file's time.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/disk/time_util.h"
#include "file_recovery/formats/audio.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

static const uint8_t dss_magic[] = {0x02, 'd', 's', 's'};

int dss_header_accept(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *new_file, const char *extension,
                      uint64_t min_size)
{
    // The 24 digits run from 38 to 61: the start and then the end time, twelve each.
    if (!in_bounds(buffer_size, 38, 24))
        return 0;
    // Every one must be a digit, the end time's too, though only the start time is used.
    for (uint32_t i = 38; i < 62; i++)
        if (!is_digit(buffer[i]))
            return 0;
    const uint8_t *date = buffer + 38;
    // Two-digit years below 80 are taken as 2000s, the rest as 1900s: "05" gives 2005 and "97"
    // gives 1997.
    const int yy = digits_value(date, 2);
    // The record is reset first, then given the extension, the caller's minimum size and the start
    // time.
    carved_file_reset(new_file);
    new_file->extension = extension;
    new_file->min_size = min_size;
    // For example, "050317143000" is 2005-03-17 14:30:00, read as local time.
    new_file->time = local_time_to_unix(yy < 80 ? 2000 + yy : 1900 + yy, digits_value(date + 2, 2),
                                        digits_value(date + 4, 2), digits_value(date + 6, 2), digits_value(date + 8, 2),
                                        digits_value(date + 10, 2));
    return 1;
}

int header_check_dss(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    // A dss file is carved to at least 898 bytes.
    return dss_header_accept(buffer, buffer_size, new_file, "dss", 898);
}

void register_signatures_dss(format_stat_t *stat)
{
    register_signature(0, dss_magic, sizeof(dss_magic), header_check_dss, stat);
}

const format_desc_t format_dss = {"dss", "Digital Speech Standard", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1,
                                  register_signatures_dss};
