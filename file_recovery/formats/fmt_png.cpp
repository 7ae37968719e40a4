// PNG, MNG and JNG pictures, carved exactly: the chunks are followed as the blocks
// pass, so a file ends right after its end chunk and a broken chain drops it.
#include "file_recovery/formats/png.h"

#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

#include <cstring>

static const uint8_t png_magic[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
static const uint8_t mng_magic[] = {0x8A, 'M', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
static const uint8_t jng_magic[] = {0x8B, 'J', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

static bool png_is_letter(uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

static bool png_type_valid(const uint8_t *type)
{
    return png_is_letter(type[0]) && png_is_letter(type[1]) && png_is_letter(type[2]) && png_is_letter(type[3]);
}

static int png_accept(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *new_file, const char *extension,
                      block_check_t block_check, final_check_t final_check)
{
    // The first chunk's type.
    if (!in_bounds(buffer_size, 12, 4) || !png_type_valid(buffer + 12))
        return 0;
    carved_file_reset(new_file);
    new_file->extension = extension;
    new_file->min_size = 16;
    if (new_file->blocksize >= 8) {
        new_file->expected_size = 8;
        new_file->block_check = block_check;
        new_file->final_check = final_check;
    }
    return 1;
}

int header_check_png(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *in_progress,
                     carved_file_t *new_file)
{
    // Slide documents carry PNG previews that are part of them.
    if (in_progress->stat != nullptr && in_progress->stat->descriptor == &format_doc &&
        in_progress->extension != nullptr &&
        (strcmp(in_progress->extension, "sld") == 0 || strcmp(in_progress->extension, "sldprt") == 0))
        return 0;
    return png_accept(buffer, buffer_size, new_file, "png", block_check_png, final_check_png);
}

int header_check_mng(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    return png_accept(buffer, buffer_size, new_file, "mng", block_check_mng, final_check_expected_size);
}

int header_check_jng(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    return png_accept(buffer, buffer_size, new_file, "jng", block_check_png, final_check_expected_size);
}

static int png_follow_chunks(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file, const char *end_type)
{
    const block_window_t w = block_window(buffer, buffer_size, file);
    uint64_t &cursor = file->expected_size;
    while (w.holds(cursor, 8)) {
        const uint8_t *chunk = w.at(cursor);
        const uint32_t length = load_be32(chunk);
        // A length past the format's limit is garbage: followed, it would carry the
        // file's end far past its data.
        if (length > PNG_CHUNK_MAX || !png_type_valid(chunk + 4)) {
            file->offset_error = cursor + 7;
            return DC_ERROR;
        }
        if (memcmp(chunk + 4, end_type, 4) == 0) {
            cursor += uint64_t{length} + 12;
            return DC_STOP;
        }
        file->offset_ok = cursor + 7;
        cursor += uint64_t{length} + 12;
    }
    return DC_CONTINUE;
}

int block_check_png(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return png_follow_chunks(buffer, buffer_size, file, "IEND");
}

int block_check_mng(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return png_follow_chunks(buffer, buffer_size, file, "MEND");
}

void final_check_png(carved_file_t *file)
{
    if (file->size < file->expected_size) {
        file->size = 0;
        return;
    }
    uint64_t off = 8;
    for (;;) {
        uint8_t header[8];
        // Each chunk moves the offset by at least 12 bytes, and reads past the written
        // data fail: the walk ends.
        if (off > file->size || file_read_at(file->handle, off, header, sizeof(header)) != sizeof(header)) {
            file->size = 0;
            return;
        }
        const uint32_t length = load_be32(header);
        if (length > PNG_CHUNK_MAX) {
            file->size = 0;
            return;
        }
        off += uint64_t{length} + 12;
        if (memcmp(header + 4, "IEND", 4) == 0)
            break;
    }
    // An end chunk past what was written: the file was cut short.
    file->size = off <= file->size ? off : 0;
}

void register_signatures_png(format_stat_t *stat)
{
    register_signature(0, png_magic, sizeof(png_magic), header_check_png, stat);
    register_signature(0, mng_magic, sizeof(mng_magic), header_check_mng, stat);
    register_signature(0, jng_magic, sizeof(jng_magic), header_check_jng, stat);
}

const format_desc_t format_png = {
    "png",
    "Portable/JPEG/Multiple-Image Network Graphics",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_png};
