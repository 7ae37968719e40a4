// bzip2 streams: the header and the first block's magic. No length: the stream's end
// marker ends the file (bz2_streams.cpp).
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/archives.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t bz2_magic[] = {'B', 'Z', 'h'};

int header_check_bz2(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    if (buffer_size < 10 || buffer[3] < '0' || !bytes_at(buffer, buffer_size, 4, "1AY&SY", 6))
        return 0;
    format_accept(new_file, "bz2");
    new_file->block_check = block_check_bz2;
    return 1;
}

void register_signatures_bz2(format_stat_t *stat)
{
    register_signature(0, bz2_magic, sizeof(bz2_magic), header_check_bz2, stat);
}

const format_desc_t format_bz2 = {"bz2", "bzip2 compressed data", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1,
                                  register_signatures_bz2};
