// FastTracker II extended modules. Only the written file tells where a module ends:
// the final check walks its patterns and instruments, with their samples.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/disk/log.h"
#include "file_recovery/formats/audio.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

static const char xm_magic[] = "Extended Module: ";
// Where the patterns start: the fixed header and its usual 276-byte extension.
#define XM_PATTERNS_AT 336u
// An instrument header must reach at least past its sample count, a 2-byte field at 27, so 27 + 2
// = 29 bytes.
#define XM_INSTRUMENT_MIN 29u
// The only instrument header size taken when the instrument has samples.
#define XM_INSTRUMENT_WITH_SAMPLES 263u
// Each sample header is 40 bytes, and its first 4 hold the length of its data.
#define XM_SAMPLE_HEADER 40u

int header_check_xm(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                    carved_file_t *new_file)
{
    // The text is matched without its terminating NUL, so 17 bytes at offset 0.
    if (!bytes_at(buffer, buffer_size, 0, xm_magic, sizeof(xm_magic) - 1))
        return 0;
    carved_file_reset(new_file);
    new_file->extension = "xm";
    new_file->min_size = 365;
    // No size is known from the head; only the walk over the written file sets it.
    new_file->final_check = final_check_xm;
    return 1;
}

// Reads a little-endian field of the written file at off; false when it is not there.
static bool xm_read(carved_file_t *file, uint64_t off, uint32_t width, uint32_t *v)
{
    // Callers pass a width of 2 or 4. Any width but 2 loads all four bytes.
    uint8_t b[4] = {0, 0, 0, 0};
    // A failed seek (-1) and a short read past the written end both count as missing.
    if (file_read_at(file->handle, off, b, width) != static_cast<int64_t>(width))
        return false;
    *v = width == 2 ? load_u16(b) : load_u32(b);
    return true;
}

// Moves *size past n more bytes; false when that leaves what was written.
static bool xm_skip(const carved_file_t *file, uint64_t *size, uint64_t n)
{
    // The test is ordered so that *size + n is never computed when it could wrap. For example,
    // with 1000 written, *size 990 and n 20, 990 > 980 refuses the move.
    if (n > file->size || *size > file->size - n)
        return false;
    *size += n;
    return true;
}

// Parses the pattern at *size and moves *size past it, returning 0, or -1 when it is unreadable.
// *at follows each field being read, so a failure can report where sync was lost. The header
// length must be exactly 9, and the packed data size sits at +7. With 64 packed bytes, the pattern
// takes 73.
int xm_parse_pattern(carved_file_t *file, uint64_t *size, uint64_t *at)
{
    const uint64_t start = *size;
    uint32_t header = 0;
    uint32_t packed = 0;
    *at = start;
    if (!xm_read(file, start, 4, &header))
        return -1;
    log_message(LOG_LEVEL_DETAIL, "xm: pattern header of size %u\n", header);
    if (header != 9)
        return -1;
    *at = start + 7;
    if (!xm_read(file, start + 7, 2, &packed))
        return -1;
    log_message(LOG_LEVEL_DETAIL, "xm: pattern data of size %u\n", packed);
    *at = start + 9;
    return xm_skip(file, size, 9 + uint64_t{packed}) ? 0 : -1;
}

// Parses the instrument at *size and moves *size past it, returning 0 or -1. With no samples, the
// header length alone is skipped. Otherwise the header must be 263 bytes, followed by one 40-byte
// header per sample and then all their data. For example, two samples of 1000 and 500 bytes give
// 263 + 80 + 1500 = 1843.
int xm_parse_instrument(carved_file_t *file, uint64_t *size, uint64_t *at)
{
    const uint64_t start = *size;
    uint32_t header = 0;
    uint32_t samples = 0;
    *at = start;
    if (!xm_read(file, start, 4, &header))
        return -1;
    log_message(LOG_LEVEL_DETAIL, "xm: instrument header of size %u\n", header);
    if (header < XM_INSTRUMENT_MIN)
        return -1;
    *at = start + 27;
    if (!xm_read(file, start + 27, 2, &samples))
        return -1;
    log_message(LOG_LEVEL_DETAIL, "xm: instrument with %u samples\n", samples);
    *at = start + XM_INSTRUMENT_MIN;
    if (samples == 0)
        return xm_skip(file, size, header) ? 0 : -1;
    if (header != XM_INSTRUMENT_WITH_SAMPLES) {
        log_message(LOG_LEVEL_DETAIL, "xm: UNEXPECTED HEADER SIZE OF %u,  PLEASE REPORT THE FILE!\n", header);
        return -1;
    }
    // The sample headers follow the instrument header; their data follows them all.
    uint64_t data = 0;
    uint64_t next = start + header;
    for (uint32_t s = 0; s < samples; s++, next += XM_SAMPLE_HEADER) {
        uint32_t length = 0;
        *at = next;
        if (!xm_read(file, next, 4, &length))
            return -1;
        log_message(LOG_LEVEL_DETAIL, "xm: sample with length of %u\n", length);
        // A 64-bit total, so even 65535 lengths near 4 GiB cannot wrap.
        data += length;
    }
    *at = next;
    return xm_skip(file, size, header + uint64_t{XM_SAMPLE_HEADER} * samples + data) ? 0 : -1;
}

// Walks the written file from where the patterns start: first the pattern count, read from 70,
// then the instrument count, read from 72. On success the file is cut to the end of the last
// instrument. On failure offset_error keeps the end of the last whole item, and the size becomes
// 0.
void final_check_xm(carved_file_t *file)
{
    const uint64_t written = file->size;
    file->offset_error = 0;
    file->offset_ok = 0;
    uint32_t patterns = 0;
    uint32_t instruments = 0;
    uint64_t size = XM_PATTERNS_AT;
    // Starts at 70, so an unreadable count is reported there.
    uint64_t at = 70;
    // file->size still holds the written length here, which is what xm_skip measures against.
    bool sound = xm_read(file, 70, 2, &patterns) && xm_read(file, 72, 2, &instruments) && size <= written;
    if (sound) {
        log_message(LOG_LEVEL_DETAIL, "xm: %u patterns, %u instruments\n", patterns, instruments);
        for (uint32_t p = 0; sound && p < patterns; p++)
            sound = xm_parse_pattern(file, &size, &at) == 0;
        for (uint32_t n = 0; sound && n < instruments; n++)
            sound = xm_parse_instrument(file, &size, &at) == 0;
    }
    if (sound) {
        // xm_skip keeps size within the written length, so this only ever shrinks the file.
        file->size = size;
        return;
    }
    log_message(LOG_LEVEL_DETAIL, "xm: lost sync at pos %li\n", static_cast<long>(at));
    file->offset_error = size;
    file->size = 0;
}

void register_signatures_xm(format_stat_t *stat)
{
    register_signature(0, xm_magic, sizeof(xm_magic) - 1, header_check_xm, stat);
}

const format_desc_t format_xm = {"xm", "FastTrackerII Extended Module", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1,
                                 register_signatures_xm};
