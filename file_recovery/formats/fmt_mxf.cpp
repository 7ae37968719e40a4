// Material Exchange Format files, known by the header partition pack's key; they have
// no end of their own and run to the next header.
#include "file_recovery/formats/video.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t mxf_key[] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02};

int header_check_mxf(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    // Every partition pack and the primer pack share the signature's bytes, and files
    // pad their packs to block starts: only the header partition pack (byte 13 is 2)
    // begins a file.
    uint8_t kind = 0;
    if (!read_u8(buffer, buffer_size, 13, &kind) || kind != 0x02)
        return 0;
    return format_accept(new_file, "mxf");
}

void register_signatures_mxf(format_stat_t *stat)
{
    register_signature(0, mxf_key, sizeof(mxf_key), header_check_mxf, stat);
}

const format_desc_t format_mxf = {
    "mxf",
    "Material Exchange Format",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_mxf};
