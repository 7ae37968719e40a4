// ReCycle REX2 loops: an IFF "CAT " of form "REX2HEAD" whose length covers the file.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/audio.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

// Only the container tag is registered; the form name at 8 is checked in header_check_rx2.
static const uint8_t rx2_magic[] = {'C', 'A', 'T', ' '};

int header_check_rx2(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint32_t length = 0;
    // The BE32 length at 4 counts the bytes after the 8-byte chunk header, and lengths below 4 are
    // rejected.
    if (!bytes_at(buffer, buffer_size, 8, "REX2HEAD", 8) || !read_be32(buffer, buffer_size, 4, &length) || length < 4)
        return 0;
    // Widened before adding 8 so a length near 2^32 cannot wrap; e.g. length 1000 gives 1008
    // bytes.
    return format_accept_sized(new_file, "rx2", &format_rx2, uint64_t{length} + 8);
}

void register_signatures_rx2(format_stat_t *stat)
{
    register_signature(0, rx2_magic, sizeof(rx2_magic), header_check_rx2, stat);
}

const format_desc_t format_rx2 = {"rx2", "Zotope RX 2, Audio Repair Software file", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1,
                                  register_signatures_rx2};
