// Windows metafiles: a standard header, or a placeable one (D7 CD C6 9A) with the
// standard header after it at 22. The standard header gives the metafile's length.
#include "file_recovery/formats/pictures.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t wmf_placeable_magic[] = {0xD7, 0xCD, 0xC6, 0x9A, 0x00, 0x00};
static const uint8_t wmf_emf_magic[] = {' ', 'E', 'M', 'F', 0x00, 0x00};
// Memory metafile, 9-word header, version 3.
static const uint8_t wmf_standard_magic[] = {0x01, 0x00, 0x09, 0x00, 0x00, 0x03};
// The end-of-file record: 3 words, function 0.
static const uint8_t wmf_eof_record[] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00};
#define WMF_PLACEABLE_SIZE 22u

// Bytes of the metafile whose standard header lies at `at`, or 0 when the header is
// not sound: it has objects and its largest record fits in it.
static uint64_t wmf_standard_size(const uint8_t *buffer, uint32_t buffer_size, uint64_t at)
{
    if (!bytes_at(buffer, buffer_size, at, wmf_standard_magic, sizeof(wmf_standard_magic)) ||
        !in_bounds(buffer_size, at, 18))
        return 0;
    const uint64_t words = load_u32(buffer + at + 6);
    const uint64_t objects = load_u16(buffer + at + 10);
    const uint64_t largest = load_u32(buffer + at + 12);
    // 2 x largest - 1 + objects < 2 x words, without going below 0.
    if (objects == 0 || 2 * largest + objects > 2 * words)
        return 0;
    return 2 * words;
}

int header_check_wmf(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    const uint64_t size = wmf_standard_size(buffer, buffer_size, 0);
    if (size == 0)
        return 0;
    return format_accept_sized(new_file, "wmf", &format_wmf, size);
}

int header_check_wmf_placeable(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                               carved_file_t *new_file)
{
    if (!bytes_at(buffer, buffer_size, 16, "\0\0", 2))
        return 0;
    format_accept(new_file, "wmf");
    if (!bytes_at(buffer, buffer_size, 0, wmf_placeable_magic, 4))
        return 1;
    const uint64_t size = wmf_standard_size(buffer, buffer_size, WMF_PLACEABLE_SIZE);
    if (size != 0) {
        new_file->expected_size = expected_size_clamp(&format_wmf, WMF_PLACEABLE_SIZE + size);
        new_file->block_check = block_check_wmf_placeable;
        new_file->final_check = final_check_expected_size;
    }
    return 1;
}

int block_check_wmf_placeable(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    const block_window_t w = block_window(buffer, buffer_size, file);
    const uint64_t end = file->expected_size;
    const uint64_t eof = sizeof(wmf_eof_record);
    if (end >= WMF_PLACEABLE_SIZE + eof && w.holds(end - eof, eof)) {
        const uint64_t short_end = end - WMF_PLACEABLE_SIZE;
        if (memcmp(w.at(end - eof), wmf_eof_record, eof) != 0 && short_end >= WMF_PLACEABLE_SIZE + eof &&
            w.holds(short_end - eof, eof) && memcmp(w.at(short_end - eof), wmf_eof_record, eof) == 0)
            file->expected_size = short_end;
        file->block_check = block_check_expected_size;
    }
    return block_check_expected_size(buffer, buffer_size, file);
}

void register_signatures_wmf(format_stat_t *stat)
{
    register_signature(0, wmf_placeable_magic, sizeof(wmf_placeable_magic), header_check_wmf_placeable, stat);
    register_signature(0, wmf_emf_magic, sizeof(wmf_emf_magic), header_check_wmf_placeable, stat);
    register_signature(0, wmf_standard_magic, sizeof(wmf_standard_magic), header_check_wmf, stat);
}

const format_desc_t format_wmf = {
    "wmf",
    "Microsoft Windows Metafile",
    0, 52428800, 1, 1, register_signatures_wmf};
