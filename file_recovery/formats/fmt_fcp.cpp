// Video editor projects known by their signature; they run to the next header.
#include "file_recovery/formats/video.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t fcp_header[] = {0xA2, 'K', 'e', 'y', 'G'};

int header_check_fcp(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    // The five signature bytes must start this buffer. They are compared within buffer_size, so a
    // shorter buffer is refused.
    if (!bytes_at(buffer, buffer_size, 0, fcp_header, sizeof(fcp_header)))
        return 0;
    // No length is read. The project therefore ends at the next header found or at format_fcp's
    // maximum size.
    return format_accept(new_file, "fcp");
}

void register_signatures_fcp(format_stat_t *stat)
{
    register_signature(0, fcp_header, sizeof(fcp_header), header_check_fcp, stat);
}

const format_desc_t format_fcp = {
    "fcp",
    "Final Cut Pro",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_fcp};
