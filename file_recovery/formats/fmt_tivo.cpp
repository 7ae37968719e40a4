// Video-recorder recordings: an XML-described header, then an MPEG program stream
// whose sequence end and program end codes close the file.
#include "file_recovery/formats/video.h"

#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t tivo_header[] = {'T', 'i', 'V', 'o', 0x00, 0x04, 0x00};
// The eight bytes are matched as one, so both end codes must appear back to back.
static const uint8_t tivo_footer[] = {0x00, 0x00, 0x01, 0xB7, 0x00, 0x00, 0x01, 0xB9};

int header_check_tivo(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                      carved_file_t *new_file)
{
    // Both the seven-byte head at 0 and the "<?xml " text at 28 must be present, so the head alone
    // does not start a file.
    if (!bytes_at(buffer, buffer_size, 0, tivo_header, sizeof(tivo_header)) ||
        !bytes_at(buffer, buffer_size, 28, "<?xml ", 6))
        return 0;
    format_accept(new_file, "TiVo");
    // The block check watches for the footer as blocks arrive, and the final check then trims the
    // file.
    new_file->block_check = block_check_tivo;
    new_file->final_check = final_check_tivo;
    return 1;
}

int block_check_tivo(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return footer_track(buffer, buffer_size, file, tivo_footer, sizeof(tivo_footer), 0, false);
}

void final_check_tivo(carved_file_t *file)
{
    // Bytes after the last footer found are cut from the written file.
    truncate_at_last_footer(file, tivo_footer, sizeof(tivo_footer), 0);
}

void register_signatures_tivo(format_stat_t *stat)
{
    register_signature(0, tivo_header, sizeof(tivo_header), header_check_tivo, stat);
}

const format_desc_t format_tivo = {
    "TiVo",
    "TiVo video record",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_tivo};
