// Digital Speech Standard version 2: the header of version 1 with another signature.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/audio.h"
#include "file_recovery/formats/format_modules.h"

// Version 2 differs from version 1 only by this signature. The fields after it are checked by
// dss_header_accept.
static const uint8_t ds2_magic[] = {0x03, 'd', 's', '2'};

int header_check_ds2(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    // This reuses fmt_dss's header check with its own extension, and a minimum size of 512 bytes
    // where dss uses 898.
    return dss_header_accept(buffer, buffer_size, new_file, "ds2", 512);
}

void register_signatures_ds2(format_stat_t *stat)
{
    register_signature(0, ds2_magic, sizeof(ds2_magic), header_check_ds2, stat);
}

const format_desc_t format_ds2 = {"ds2", "Digital Speech Standard v2", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1,
                                  register_signatures_ds2};
