// OpenCanvas pictures: chunks named "O" and three capitals, each with its length,
// followed to the first bytes that start none.
#include "file_recovery/formats/pictures.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

// The first chunk, "OPIM", and its length 48 ("0" 00 00 00).
static const uint8_t oci_magic[] = {'O', 'P', 'I', 'M', '0', 0x00, 0x00, 0x00};

static bool oci_chunk_name(const uint8_t *p)
{
    const auto upper = [](uint8_t c) { return c >= 'A' && c <= 'Z'; };
    return p[0] == 'O' && upper(p[1]) && upper(p[2]) && upper(p[3]);
}

int header_check_oci(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint32_t length = 0;
    if (!read_u32(buffer, buffer_size, 4, &length))
        return 0;
    // The second chunk, when it lies in the buffer.
    if (in_bounds(buffer_size, uint64_t{length} + 8, 8) && !oci_chunk_name(buffer + length + 8))
        return 0;
    format_accept(new_file, "oci");
    if (new_file->blocksize >= 8) {
        new_file->expected_size = 0;
        new_file->block_check = block_check_oci;
        new_file->final_check = final_check_expected_size;
    }
    return 1;
}

static int oci_chunk(const uint8_t *chunk, uint64_t *cursor, carved_file_t *)
{
    if (!oci_chunk_name(chunk))
        return DC_STOP;
    return cursor_advance(cursor, 8 + uint64_t{load_u32(chunk + 4)}) ? DC_CONTINUE : DC_STOP;
}

int block_check_oci(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return cursor_walk(buffer, buffer_size, file, 8, oci_chunk);
}

void register_signatures_oci(format_stat_t *stat)
{
    register_signature(0, oci_magic, sizeof(oci_magic), header_check_oci, stat);
}

const format_desc_t format_oci = {
    "oci",
    "OpenCanvas Image",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_oci};
