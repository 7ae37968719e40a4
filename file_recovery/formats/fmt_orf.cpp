// Olympus raw pictures: TIFF-structured with the magics "IIRS" and "IIRO".
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/tiff.h"
#include "file_recovery/carve/signature_index.h"

// The two signatures differ only in their fourth byte; each gets its own check below.
static const uint8_t orf_iirs_magic[] = {0x49, 0x49, 0x52, 0x53, 0x08, 0x00, 0x00, 0x00};
static const uint8_t orf_iiro_magic[] = {0x49, 0x49, 0x52, 0x4F, 0x08, 0x00, 0x00, 0x00};

// This form reads no bytes past the signature and sets only the extension.
int header_check_orf_iirs(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    carved_file_reset(new_file);
    new_file->extension = "orf";
    return 1;
}

// This form goes through the TIFF header handling instead.
int header_check_orf_iiro(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                          carved_file_t *new_file)
{
    // The TIFF helper's checks decide whether the match is kept, and its result is returned as is.
    return tiff_header_accept(new_file, "orf", buffer, buffer_size);
}

void register_signatures_orf(format_stat_t *stat)
{
    // Both forms are registered at offset 0.
    register_signature(0, orf_iirs_magic, sizeof(orf_iirs_magic), header_check_orf_iirs, stat);
    register_signature(0, orf_iiro_magic, sizeof(orf_iiro_magic), header_check_orf_iiro, stat);
}

const format_desc_t format_orf = {"orf", "Olympus Raw Format picture", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1,
                                  register_signatures_orf};
