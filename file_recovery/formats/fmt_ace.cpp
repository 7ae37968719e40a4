// ACE archives: the headers carry their own CRC, which the written file is checked
// against; the archive runs until another header on the scan.
#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/archives.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/tables/table_gpt.h"

#include <vector>

// Accepts an ACE archive from its first header and leaves its length to final_check_ace, which
// walks the written bytes one header at a time. A header that fails any test zeroes the size and
// marks where it stopped. The end of the data or a zeroed head keeps the length reached.
static const uint8_t ace_magic[] = {'*', '*', 'A', 'C', 'E', '*', '*'};
// CRC, header size, type, flags, added size.
#define ACE_HEAD_SIZE 11u
#define ACE_FLAG_ADDSIZE 0x0001u

int header_check_ace(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint16_t size = 0;
    // The size must be at least 3 so type and flags fit, and the type byte must be 0. The CRC is
    // left to the final check.
    if (!read_u16(buffer, buffer_size, 2, &size) || size < 3 || buffer[4] != 0)
        return 0;
    format_accept(new_file, "ace");
    new_file->min_size = 30;
    new_file->final_check = final_check_ace;
    return 1;
}

// Failure keeps the point the walk reached as offset_error and leaves a size of zero.
static void ace_reject(carved_file_t *file)
{
    file->offset_error = file->size;
    file->size = 0;
}

void final_check_ace(carved_file_t *file)
{
    FILE *f = file->handle;
    const uint64_t written = file->size;
    // The size doubles as the walk's cursor. It starts at 0 and moves past each header and its
    // data, so on return it holds the archive's length.
    file->size = 0;
    file->offset_error = 0;
    file->offset_ok = 0;
    // Sized 0x10000 so that any 16-bit header length h fits.
    std::vector<uint8_t> header(0x10000);
    for (;;) {
        uint8_t head[ACE_HEAD_SIZE];
        const int64_t got = file_read_at(f, file->size, head, sizeof(head));
        if (got <= 0) {
            // Data announced past what was written is not there to keep.
            if (file->size > written)
                file->size = written;
            return;
        }
        // A partial head means the data was cut inside a header.
        if (got < static_cast<int64_t>(sizeof(head))) {
            ace_reject(file);
            return;
        }
        const uint16_t crc = load_u16(head);
        const uint16_t h = load_u16(head + 2);
        const uint8_t type = head[4];
        const uint16_t flags = load_u16(head + 5);
        const uint32_t added = load_u32(head + 7);
        // A head with type 0 and length 0 ends the walk, keeping what was reached.
        if (type == 0 && h == 0)
            return;
        // The file is rejected for a type other than 0, 1, 2 or 5, for a length too short for type
        // and flags, or for a short read. It is also rejected when the low 16 bits of
        // crc32_update, seeded with 0xFFFFFFFF over the h bytes after the size field, differ from
        // the stored CRC.
        if ((type != 0 && type != 1 && type != 2 && type != 5) || h < 3 ||
            file_read_at(f, file->size + 4, header.data(), h) != h ||
            (crc32_update(header.data(), h, 0xFFFFFFFFu) & 0xFFFF) != crc) {
            ace_reject(file);
            return;
        }
        uint64_t next = file->size;
        // Example: at cursor 0 with h = 30 and the flag set with added = 1000, the next header is
        // looked for at 30 + 4 + 1000 = 1034. A sum that wraps rejects the file.
        if (!cursor_advance(&next, uint64_t{h} + 4) ||
            ((flags & ACE_FLAG_ADDSIZE) != 0 && !cursor_advance(&next, added))) {
            ace_reject(file);
            return;
        }
        file->size = next;
    }
}

void register_signatures_ace(format_stat_t *stat)
{
    register_signature(7, ace_magic, sizeof(ace_magic), header_check_ace, stat);
}

const format_desc_t format_ace = {"ace", "ACE archive", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_ace};
