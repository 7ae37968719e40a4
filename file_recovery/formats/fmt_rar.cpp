// RAR archives (version 1.5 to 4 layout). With clear headers the archive ends with an
// end-of-archive block: the file ends after the last one, followed as the blocks pass
// and searched again on the written file. Encrypted headers hide it: such archives run
// until another header.
#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/archives.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t rar_magic[] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
static const uint8_t rar_end_block[] = {0xC4, 0x3D, 0x7B, 0x00, 0x40, 0x07, 0x00};
// Main-header flag: the headers are encrypted.
#define RAR_HEADERS_ENCRYPTED 0x80u

int header_check_rar(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    if (!bytes_at(buffer, buffer_size, 0, rar_magic, sizeof(rar_magic)) || buffer_size < 11)
        return 0;
    format_accept(new_file, "rar");
    new_file->min_size = 70;
    if ((buffer[10] & RAR_HEADERS_ENCRYPTED) == 0) {
        new_file->block_check = block_check_rar;
        new_file->final_check = final_check_rar;
    }
    return 1;
}

int block_check_rar(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return footer_track(buffer, buffer_size, file, rar_end_block, sizeof(rar_end_block), 0, false);
}

void final_check_rar(carved_file_t *file)
{
    truncate_at_last_footer(file, rar_end_block, sizeof(rar_end_block), 0);
}

void register_signatures_rar(format_stat_t *stat)
{
    register_signature(0, rar_magic, sizeof(rar_magic), header_check_rar, stat);
}

const format_desc_t format_rar = {"rar", "Rar archive", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_rar};
