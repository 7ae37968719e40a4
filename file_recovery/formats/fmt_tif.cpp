// TIFF pictures and the camera raw formats built on TIFF: the maker's name and a few
// tags in the first IFDs pick the raw kind's extension; the date comes from EXIF.
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"
#include "file_recovery/formats/tiff.h"
#include "file_recovery/carve/signature_index.h"

static const uint8_t tiff_be_magic[] = {0x4D, 0x4D, 0x00, 0x2A};
static const uint8_t tiff_le_magic[] = {0x49, 0x49, 0x2A, 0x00};
// The TIFF block a Fujifilm raw file carries inside: not a file of its own.
static const uint8_t raf_inner_tiff[] = {0x49, 0x49, 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00,
                                         0x01, 0x00, 0x00, 0xF0, 0x0D, 0x00, 0x01};

// The Make text at its offset, compared with its terminating NUL. Only a text that
// starts more than 20 bytes before the buffer's end is looked at.
static const char *make_text(const uint8_t *buffer, uint32_t buffer_size, bool big_endian)
{
    // Receives the offset of the Make text once the tag lookup finds it.
    uint32_t at = 0;
    const int found = big_endian ? tiff_be_find_tag(buffer, buffer_size, TIFF_TAG_MAKE, &at)
                                 : tiff_le_find_tag(buffer, buffer_size, TIFF_TAG_MAKE, &at);
    // A missing tag, or a text starting within 21 bytes of the end, gives null, and make_is then
    // matches nothing.
    if (!found || !in_bounds(buffer_size, at, 21))
        return nullptr;
    // The pointer points into buffer and is only valid while that buffer is.
    return reinterpret_cast<const char *>(buffer + at);
}

static bool make_is(const char *make, const char *text)
{
    // The comparison includes the terminating NUL, so "NIKON CORPORATION" must match exactly and a
    // longer text fails. The longest name, "PENTAX Corporation " (19 chars plus NUL = 20 bytes),
    // stays within the 21 bytes make_text guarantees.
    return make != nullptr && memcmp(make, text, strlen(text) + 1) == 0;
}

int tiff_header_accept(carved_file_t *new_file, const char *extension, const uint8_t *buffer, uint32_t buffer_size)
{
    // Every TIFF kind ends up here: the extension is chosen, the date comes from the tags, and the
    // final check is TIFF's own. The function always accepts.
    carved_file_reset(new_file);
    new_file->extension = extension;
    new_file->time = tiff_get_date(buffer, buffer_size);
    new_file->final_check = final_check_tiff;
    return 1;
}

int tiff_le_header_accept(carved_file_t *new_file, const char *extension, const uint8_t *buffer,
                          uint32_t buffer_size)
{
    uint32_t ifd0 = 0;
    // The header takes bytes 0 to 7, so a first IFD offset below 8 cannot be real.
    if (!read_u32(buffer, buffer_size, 4, &ifd0) || ifd0 < 8)
        return 0;
    return tiff_header_accept(new_file, extension, buffer, buffer_size);
}

int header_check_tiff_be(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                         carved_file_t *new_file)
{
    uint32_t ifd0 = 0;
    // Same offset rule as the little-endian path, read big-endian.
    if (!read_be32(buffer, buffer_size, 4, &ifd0) || ifd0 < 8)
        return 0;
    const char *make = make_text(buffer, buffer_size, true);
    const char *extension = "tif";
    // Pentax is matched in both of its space-padded spellings; any other maker, or no Make tag,
    // leaves "tif".
    if (make_is(make, "PENTAX Corporation ") || make_is(make, "PENTAX             "))
        extension = "pef";
    else if (make_is(make, "NIKON CORPORATION"))
        extension = "nef";
    else if (make_is(make, "Kodak"))
        extension = "dcr";
    // The big-endian raw kinds share the TIFF acceptance, so only the extension differs.
    return tiff_header_accept(new_file, extension, buffer, buffer_size);
}

int header_check_tiff_le(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *in_progress,
                         carved_file_t *new_file)
{
    uint32_t ifd0 = 0;
    if (!read_u32(buffer, buffer_size, 4, &ifd0) || ifd0 < 8)
        return 0;
    // Inside a Fujifilm raw file being carved, its embedded TIFF block is refused so the raw file
    // is not cut off there.
    if (in_progress->stat != nullptr && in_progress->stat->descriptor == &format_raf &&
        bytes_at(buffer, buffer_size, 0, raf_inner_tiff, sizeof(raf_inner_tiff)))
        return 0;
    const char *extension = "tif";
    uint32_t unused = 0;
    // "CR" then 0x02 at byte 8 decides cr2 before any tag is searched.
    if (bytes_at(buffer, buffer_size, 8, "CR\x02", 3)) {
        extension = "cr2";
    } else if (tiff_le_find_tag(buffer, buffer_size, TIFF_TAG_DNG_VERSION, &unused)) {
        extension = "dng";
    } else {
        const char *make = make_text(buffer, buffer_size, false);
        // "SONY" with its NUL gives sr2, while "SONY " followed by more text gives arw.
        if (make_is(make, "SONY"))
            extension = "sr2";
        else if (make != nullptr && memcmp(make, "SONY ", 5) == 0)
            extension = "arw";
    }
    return tiff_header_accept(new_file, extension, buffer, buffer_size);
}

void register_signatures_tif(format_stat_t *stat)
{
    register_signature(0, tiff_be_magic, sizeof(tiff_be_magic), header_check_tiff_be, stat);
    register_signature(0, tiff_le_magic, sizeof(tiff_le_magic), header_check_tiff_le, stat);
}

// 104857600 is 100 MiB (100 × 1024 × 1024).
const format_desc_t format_tif = {
    "tif",
    "Tag Image File Format and some raw file formats (pef/nef/dcr/sr2/cr2)",
    0, 104857600, 1, 1, register_signatures_tif};
