// lzop archives. No length field: the header (its checksum held) is followed by
// blocks, each with its uncompressed and compressed sizes and checksums as the header's
// flags ask, and a block whose uncompressed size is 0 ends the archive. A header or
// block that doesn't fit the format leaves the archive without an end: it runs until
// another header or its maximum size.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/archives.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

#include <zlib.h>

static const uint8_t lzo_magic[] = {0x89, 'L', 'Z', 'O', 0x00, 0x0D, 0x0A, 0x1A, 0x0A};

enum : uint32_t {
    LZO_ADLER32_D = 0x1,
    LZO_ADLER32_C = 0x2,
    LZO_EXTRA_FIELD = 0x40,
    LZO_CRC32_D = 0x100,
    LZO_CRC32_C = 0x200,
    LZO_FILTER = 0x800,
    LZO_HEADER_CRC32 = 0x1000,
};
#define LZO_MAX_BLOCK (64u << 20)

namespace {

struct lzo_walk_t {
    uint64_t header_end; // where the first block header is
    uint64_t next;       // file offset of the next block header
    uint32_t flags;
    uint8_t no_end;
};

// The end of the header (its checksum held), 0 when the buffer holds no whole header.
uint64_t lzo_header_end(const uint8_t *buffer, uint64_t size, uint32_t *flags)
{
    uint16_t version = 0;
    if (!read_be16(buffer, size, 9, &version))
        return 0;
    const bool newer = version >= 0x0940;
    uint64_t at = 13 + (newer ? 2 : 0) + 1 + (newer ? 1 : 0); // versions, method, level
    if (!read_be32(buffer, size, at, flags))
        return 0;
    at += 4 + ((*flags & LZO_FILTER) != 0 ? 4 : 0) + 4 + 4 + (newer ? 4 : 0); // filter, mode, mtime
    uint8_t name = 0;
    uint32_t stored = 0;
    if (!read_u8(buffer, size, at, &name) || !read_be32(buffer, size, at + 1 + name, &stored))
        return 0;
    at += 1 + name;
    const uLong sum = (*flags & LZO_HEADER_CRC32) != 0 ? crc32(0, buffer + 9, static_cast<uInt>(at - 9))
                                                        : adler32(1, buffer + 9, static_cast<uInt>(at - 9));
    if (sum != stored)
        return 0;
    at += 4;
    if ((*flags & LZO_EXTRA_FIELD) != 0) {
        uint32_t extra = 0;
        if (!read_be32(buffer, size, at, &extra) || !in_bounds(size, at + 4, uint64_t{extra} + 4))
            return 0;
        at += 4 + uint64_t{extra} + 4;
    }
    return at;
}

} // namespace

int block_check_lzo(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    lzo_walk_t *walk = carved_file_state<lzo_walk_t>(file);
    if (file->size == 0) {
        walk->next = walk->header_end;
        walk->no_end = 0;
        walk_no_end(file);
    }
    if (walk->no_end != 0)
        return DC_CONTINUE;
    const block_window_t w = block_window(buffer, buffer_size, file);
    const bool data_sum = (walk->flags & (LZO_ADLER32_D | LZO_CRC32_D)) != 0;
    const bool packed_sum = (walk->flags & (LZO_ADLER32_C | LZO_CRC32_C)) != 0;
    while (w.holds(walk->next, 4)) {
        const uint32_t unpacked = load_be32(w.at(walk->next));
        if (unpacked == 0)
            return walk_found_end(file, walk->next + 4);
        if (!w.holds(walk->next, 8))
            break;
        const uint32_t packed = load_be32(w.at(walk->next + 4));
        if (unpacked > LZO_MAX_BLOCK || packed == 0 || packed > unpacked)
            return walk_give_up(file, &walk->no_end, uint8_t{1});
        walk->next += 8 + (data_sum ? 4 : 0) + (packed < unpacked && packed_sum ? 4 : 0) + packed;
    }
    return DC_CONTINUE;
}

int header_check_lzo(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    format_accept(new_file, "lzo");
    lzo_walk_t *walk = carved_file_state<lzo_walk_t>(new_file);
    walk->header_end = lzo_header_end(buffer, buffer_size, &walk->flags);
    if (walk->header_end != 0)
        new_file->block_check = block_check_lzo;
    return 1;
}

void register_signatures_lzo(format_stat_t *stat)
{
    register_signature(0, lzo_magic, sizeof(lzo_magic), header_check_lzo, stat);
}

const format_desc_t format_lzo = {"lzo", "lzo archive", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_lzo};
