// BitTorrent metainfo files: a bencoded dictionary whose first key is "announce".
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

// A bencoded dictionary opening with the 8-byte key "announce"; the 11 characters are registered
// without the NUL.
static const char torrent_magic[] = "d8:announce";

static int header_check_torrent(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                                carved_file_t *new_file)
{
    // The announce address's length follows.
    uint8_t c = 0;
    // Byte 11 starts the decimal length of the announce string, as in "d8:announce35:", so a
    // non-digit there is refused.
    if (!read_u8(buffer, buffer_size, 11, &c) || c < '0' || c > '9')
        return 0;
    // Only the extension is set.
    carved_file_reset(new_file);
    new_file->extension = "torrent";
    return 1;
}

void register_signatures_torrent(format_stat_t *stat)
{
    register_signature(0, torrent_magic, 11, header_check_torrent, stat);
}

const format_desc_t format_torrent = {
    "torrent",
    "Torrent",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_torrent};
