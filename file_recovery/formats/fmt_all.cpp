// Song files of a music sequencer known by their signature; they run to the next
// header.
#include "file_recovery/formats/video.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

// Takes eight bytes at offset 0 as the whole signature. It accepts a matching file with no length
// set and a floor on its size, so it runs to the next header found.
static const uint8_t all_header[] = {0x00, 0x00, 0x00, 0x48, 0x00, 0x00, 0x06, 0x04};

int header_check_all(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    // This repeats the index's eight-byte match, which also refuses a buffer shorter than the
    // signature.
    if (!bytes_at(buffer, buffer_size, 0, all_header, sizeof(all_header)))
        return 0;
    format_accept(new_file, "all");
    // Sets the smallest size the carved file may have to 122 bytes.
    new_file->min_size = 122;
    return 1;
}

void register_signatures_all(format_stat_t *stat)
{
    register_signature(0, all_header, sizeof(all_header), header_check_all, stat);
}

const format_desc_t format_all = {
    "all",
    "Cubase Song file: .all",
    0, 52428800, 1, 1, register_signatures_all};
