// Time-zone information files (versions 1 and 2). The header's six counts give the
// length of the data block after it; a file of version 2 repeats header and data with
// 64-bit times and ends with a footer, a TZ string between two line feeds. Counts that
// break the format's rules (no types, no designation characters, indicator counts
// other than 0 or the type count), or a file not wholly in the buffer (they are a few
// KiB), give no end.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/databases.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

#include <cstring>

// The signature and the zero bytes reserved after the version (none for the first).
static const uint8_t tz_magic1[20] = {'T', 'Z', 'i', 'f'};
static const uint8_t tz_magic2[20] = {'T', 'Z', 'i', 'f', '2'};

#define TZ_HEADER 44u

// The end of the data block after the header at at (times of time_size bytes, leap
// records of time_size + 4), 0 when the header isn't in the buffer or breaks the rules.
static uint64_t tz_block_end(const uint8_t *buffer, uint64_t size, uint64_t at, uint64_t time_size)
{
    uint32_t c[6] = {};
    for (unsigned i = 0; i < 6; i++)
        if (!read_be32(buffer, size, at + 20 + 4 * i, &c[i]))
            return 0;
    const uint64_t isut = c[0], isstd = c[1], leap = c[2], times = c[3], types = c[4], chars = c[5];
    if (!bytes_at(buffer, size, at, "TZif", 4) || types == 0 || chars == 0 || (isut != 0 && isut != types) ||
        (isstd != 0 && isstd != types))
        return 0;
    return at + TZ_HEADER + times * time_size + times + types * 6 + chars + leap * (time_size + 4) + isstd + isut;
}

// The file's length, 0 when it can't be told from the buffer.
static uint64_t tz_length(const uint8_t *buffer, uint64_t size)
{
    const uint64_t first = tz_block_end(buffer, size, 0, 4);
    if (first == 0 || first > size)
        return 0;
    if (buffer[4] == 0)
        return first;
    const uint64_t second = tz_block_end(buffer, size, first, 8);
    if (second == 0 || second >= size || buffer[second] != '\n')
        return 0;
    const void *close = memchr(buffer + second + 1, '\n', size - second - 1);
    return close == nullptr ? 0 : static_cast<uint64_t>(static_cast<const uint8_t *>(close) - buffer) + 1;
}

int header_check_tz(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                    carved_file_t *new_file)
{
    const uint64_t length = tz_length(buffer, buffer_size);
    if (length != 0)
        return format_accept_sized(new_file, "tz", &format_tz, length);
    return format_accept(new_file, "tz");
}

void register_signatures_tz(format_stat_t *stat)
{
    register_signature(0, tz_magic1, sizeof(tz_magic1), header_check_tz, stat);
    register_signature(0, tz_magic2, sizeof(tz_magic2), header_check_tz, stat);
}

const format_desc_t format_tz = {"tz", "Timezone info", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_tz};
