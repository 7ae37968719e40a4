// Recorded television files, whose header gives their length in 4096-byte units.
#include "file_recovery/formats/video.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t wtv_guid[] = {0xB7, 0xD8, 0x00, 0x20, 0x37, 0x49, 0xDA, 0x11,
                                   0xA6, 0x4E, 0x00, 0x07, 0xE9, 0x5E, 0xAD, 0x8D};

// A recording is never smaller than this: the same header inside a smaller one is
// part of it.
#define WTV_SMALLEST 0x3000u

int header_check_wtv(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *in_progress,
                     carved_file_t *new_file)
{
    if (in_progress->stat != nullptr && in_progress->stat->descriptor == &format_wtv &&
        in_progress->size <= WTV_SMALLEST)
        return 0;
    uint32_t units = 0;
    if (!read_u32(buffer, buffer_size, 92, &units) || units == 0)
        return 0;
    return format_accept_sized(new_file, "wtv", &format_wtv, uint64_t{units} * 4096);
}

void register_signatures_wtv(format_stat_t *stat)
{
    register_signature(0, wtv_guid, sizeof(wtv_guid), header_check_wtv, stat);
}

const format_desc_t format_wtv = {
    "wtv",
    "Windows Media Center TV",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_wtv};
