// AIFF and AIFF-C audio: an IFF "FORM" whose length covers the whole file.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/audio.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

// Matches "FORM" at offset 0, checks the form type and length, and accepts a file whose size comes
// from that length.
static const uint8_t aif_magic[] = {'F', 'O', 'R', 'M'};

int header_check_aif(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint32_t length = 0;
    // A length of 3 or less is refused. The form type is checked as "AIF" and then a fourth byte
    // of F or C.
    if (!read_be32(buffer, buffer_size, 4, &length) || length <= 3 || !bytes_at(buffer, buffer_size, 8, "AIF", 3) ||
        (buffer[11] != 'F' && buffer[11] != 'C'))
        return 0;
    // The FORM length leaves out its own 8-byte id and length field, so a length of 1000 gives a
    // 1008-byte file. Widening to 64 bits keeps a length near 4 GiB from wrapping.
    return format_accept_sized(new_file, "aif", &format_aif, uint64_t{length} + 8);
}

void register_signatures_aif(format_stat_t *stat)
{
    register_signature(0, aif_magic, sizeof(aif_magic), header_check_aif, stat);
}

const format_desc_t format_aif = {"aif", "Audio Interchange File Format", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1,
                                  register_signatures_aif};
