// Live sets of a music program: a header naming the document, and a closing run of
// fields after which the file ends 7 bytes on.
#include "file_recovery/formats/video.h"

#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

// Accepts a Live set when its five-byte header and the text at offset 11 both match. The closing
// run of fields is then tracked while blocks arrive, and the file is cut at that run. The block
// check and the final check both put the end 7 bytes past the footer, so they must keep the same
// footer and distance.
static const uint8_t als_header[] = {0xAB, 0x1E, 0x56, 0x78, 0x03};
static const uint8_t als_footer[] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00,
                                     0x80, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x80, 0x01};

int header_check_als(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                      carved_file_t *new_file)
{
    // The text at 11 begins with 0x0c, the count of the twelve letters that follow it.
    if (!bytes_at(buffer, buffer_size, 0, als_header, sizeof(als_header)) ||
        !bytes_at(buffer, buffer_size, 11, "\x0cLiveDocument", 13))
        return 0;
    format_accept(new_file, "als");
    new_file->block_check = block_check_als;
    new_file->final_check = final_check_als;
    return 1;
}

int block_check_als(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return footer_track(buffer, buffer_size, file, als_footer, sizeof(als_footer), 7, false);
}

void final_check_als(carved_file_t *file)
{
    // Passes the same footer and 7-byte tail as the block check, so the cut agrees with what was
    // tracked during the scan.
    truncate_at_last_footer(file, als_footer, sizeof(als_footer), 7);
}

void register_signatures_als(format_stat_t *stat)
{
    register_signature(0, als_header, sizeof(als_header), header_check_als, stat);
}

const format_desc_t format_als = {"als", "Ableton Live Sets", 0, 104857600, 1, 1, register_signatures_als};
