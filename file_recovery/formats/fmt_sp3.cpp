// Fetal monitoring recordings: a dated header and an index of up to 31 parts whose
// furthest end is the file's end.
#include "file_recovery/formats/science.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

// Both signatures are eight bytes and differ only in the second byte, and both go to the same
// check.
static const uint8_t sp3_magic1[] = {0x03, 0x01, 0, 0, 0, 0, 0, 0};
static const uint8_t sp3_magic2[] = {0x03, 0x02, 0, 0, 0, 0, 0, 0};

// Also the smallest size reported when no index entry reaches further.
#define SP3_MIN_SIZE 10240u

int header_check_sp3(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint16_t year = 0;
    // The year is read at 8, the month at 10 must be 1–12 and the day at 11 must be 1–31;
    // in_bounds keeps bytes 10 to 14 readable for local_time_to_unix.
    if (!read_u16(buffer, buffer_size, 8, &year) || !in_bounds(buffer_size, 10, 5) || year < 1961 || year > 2099 ||
        buffer[10] < 1 || buffer[10] > 12 || buffer[11] < 1 || buffer[11] > 31)
        return 0;
    uint64_t size = SP3_MIN_SIZE;
    // Entries are 20 bytes apart from 700, so the buffer must reach byte 1307 or the header is
    // rejected.
    for (uint32_t k = 0; k < 31; k++) {
        uint32_t offset = 0;
        uint32_t length = 0;
        if (!read_u32(buffer, buffer_size, 700 + 20 * k, &offset) ||
            !read_u32(buffer, buffer_size, 704 + 20 * k, &length))
            return 0;
        // All-zero entries are skipped; an entry at 20000 of length 5000 ends at 24999 and raises
        // the size from 10240.
        if ((offset != 0 || length != 0) && uint64_t{offset} + length - 1 > size)
            size = uint64_t{offset} + length - 1;
    }
    // Size is set first, then min_size, so the minimum of 10240 holds.
    format_accept_sized(new_file, "sp3", &format_sp3, size);
    new_file->min_size = SP3_MIN_SIZE;
    new_file->time = local_time_to_unix(year, buffer[10], buffer[11], buffer[12], buffer[13], buffer[14]);
    return 1;
}

void register_signatures_sp3(format_stat_t *stat)
{
    register_signature(0, sp3_magic1, sizeof(sp3_magic1), header_check_sp3, stat);
    register_signature(0, sp3_magic2, sizeof(sp3_magic2), header_check_sp3, stat);
}

const format_desc_t format_sp3 = {
    "sp3",
    "Sisporto SP3/SPM",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_sp3};
