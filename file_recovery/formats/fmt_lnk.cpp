// Shortcut files: the header's flags say which parts follow (item IDs, link
// information, strings, extra data); walking them gives the file's size, which must
// lie in the header-check buffer.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/disk_images.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

// Header size and class identifier.
static const uint8_t lnk_magic[] = {0x4C, 0x00, 0x00, 0x00, 0x01, 0x14, 0x02, 0x00, 0x00, 0x00,
                                    0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
enum : uint32_t {
    LNK_HAS_ID_LIST = 0x01,
    LNK_HAS_LINK_INFO = 0x02,
    LNK_IS_UNICODE = 0x80,
};
// The string parts, in the order they follow.
static const uint32_t lnk_strings[] = {0x04, 0x08, 0x10, 0x20, 0x40};
#define LNK_HEADER_SIZE 76u
// An extra-data block below this size is the terminal block (4 bytes).
#define LNK_EXTRA_MIN 4u

// Moves p by n, only to a place inside the buffer.
static bool lnk_step(uint64_t *p, uint64_t n, uint64_t size)
{
    return cursor_advance(p, n) && *p <= size;
}

int header_check_lnk(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    static const uint8_t zeros[10] = {};
    uint32_t flags = 0;
    if (!bytes_at(buffer, buffer_size, 66, zeros, sizeof(zeros)) || !read_u32(buffer, buffer_size, 20, &flags))
        return 0;
    uint64_t p = LNK_HEADER_SIZE;
    if ((flags & LNK_HAS_ID_LIST) != 0) {
        uint16_t n = 0;
        if (!read_u16(buffer, buffer_size, p, &n) || !lnk_step(&p, uint64_t{n} + 2, buffer_size))
            return 0;
    }
    if ((flags & LNK_HAS_LINK_INFO) != 0) {
        // The link information's size counts its own size field.
        uint32_t n = 0;
        if (!read_u32(buffer, buffer_size, p, &n) || n < 4 || !lnk_step(&p, n, buffer_size))
            return 0;
    }
    const uint64_t unit = (flags & LNK_IS_UNICODE) != 0 ? 2 : 1;
    for (uint32_t part : lnk_strings) {
        uint16_t count = 0;
        if ((flags & part) != 0 &&
            (!read_u16(buffer, buffer_size, p, &count) || !lnk_step(&p, 2 + count * unit, buffer_size)))
            return 0;
    }
    // Extra-data blocks up to the terminal block.
    for (;;) {
        uint32_t n = 0;
        if (!read_u32(buffer, buffer_size, p, &n))
            return 0;
        if (n < LNK_EXTRA_MIN) {
            if (!lnk_step(&p, LNK_EXTRA_MIN, buffer_size))
                return 0;
            break;
        }
        if (!lnk_step(&p, n, buffer_size))
            return 0;
    }
    return format_accept_sized(new_file, "lnk", &format_lnk, p);
}

void register_signatures_lnk(format_stat_t *stat)
{
    register_signature(0, lnk_magic, sizeof(lnk_magic), header_check_lnk, stat);
}

const format_desc_t format_lnk = {"lnk", "MS Windows Link", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1,
                                  register_signatures_lnk};
