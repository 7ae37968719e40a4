// Mail stores and address books: personal folder files (both layouts) and mail folder
// files give their length in the header; address books are known by their class
// identifier alone.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/documents_mail.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t pst_magic[] = {'!', 'B', 'D', 'N'};
static const uint8_t dbx_magic[] = {0xCF, 0xAD, 0x12, 0xFE};
static const uint8_t wab_magic[] = {0x9C, 0xCB, 0xCB, 0x8D, 0x13, 0x75, 0xD2, 0x11,
                                    0x91, 0x58, 0x00, 0xC0, 0x4F, 0x79, 0x56, 0xA4};

int header_check_pst(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    // The byte at 10 picks the layout of the personal folder file.
    uint8_t version = 0;
    if (!read_u8(buffer, buffer_size, 10, &version))
        return 0;
    uint64_t end = 0;
    // Only 14 and 15 take the 32-bit layout; any other value is read as the 64-bit one, so an
    // unknown version still passes if the end at 184 is large enough.
    if (version == 14 || version == 15) {
        // 32-bit layout: the end offset is a 32-bit field.
        uint32_t end32 = 0;
        // The end at 168 must be at least 461, e.g. a value of 400 rejects the header.
        if (!read_u32(buffer, buffer_size, 168, &end32) || end32 < 461)
            return 0;
        end = end32;
    } else if (!read_u64(buffer, buffer_size, 184, &end) || end < 513) {
        return 0;
    }
    // The end offset counts from the file's first byte, so it is passed as the whole size.
    return format_accept_sized(new_file, "pst", &format_pst, end);
}

int header_check_dbx(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint32_t length = 0;
    // The length at 124 is the file's size and must be at least 128.
    if (!read_u32(buffer, buffer_size, 124, &length) || length < 128)
        return 0;
    // Mail folder files are accepted under format_pst's descriptor with their own extension.
    return format_accept_sized(new_file, "dbx", &format_pst, length);
}

int header_check_wab(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    // No byte past the 16-byte identifier is read and no size is given.
    return format_accept(new_file, "wab");
}

void register_signatures_pst(format_stat_t *stat)
{
    // All three signatures sit at offset 0, each with its own check.
    register_signature(0, pst_magic, sizeof(pst_magic), header_check_pst, stat);
    register_signature(0, dbx_magic, sizeof(dbx_magic), header_check_dbx, stat);
    register_signature(0, wab_magic, sizeof(wab_magic), header_check_wab, stat);
}

const format_desc_t format_pst = {
    "pst",
    "Outlook (pst/wab/dbx)",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_pst};
