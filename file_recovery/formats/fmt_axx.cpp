// AxCrypt files: a chain of headers (32-bit length with the 5-byte head, type) from
// offset 16 to the data header, whose 64-bit length ends the file.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/encrypted.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t axx_magic[] = {0xC0, 0xB9, 0x07, 0x2E, 0x4F, 0x93, 0xF1, 0x46, 0xA0, 0x15, 0x79,
                                    0x2C, 0xA1, 0xD9, 0xE8, 0x21, 0x15, 0x00, 0x00, 0x00, 0x02};

enum : uint32_t { AXX_FIRST_HEADER = 16, AXX_HEAD = 5, AXX_DATA_TYPE = 63, AXX_DATA_HEADER = 13 };

int header_check_axx(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint32_t second = 0;
    if (!read_u32(buffer, buffer_size, 37, &second) || second < 5)
        return 0;
    format_accept(new_file, "axx");
    new_file->min_size = uint64_t{second} + 37;
    new_file->expected_size = AXX_FIRST_HEADER;
    new_file->block_check = block_check_axx;
    new_file->final_check = final_check_axx;
    return 1;
}

// The chain can't be followed: the file grows to the next header, as without a walk.
static int axx_give_up(uint64_t *cursor, carved_file_t *file)
{
    *cursor = 0;
    file->block_check = nullptr;
    return WALK_WAIT;
}

static int axx_header(const uint8_t *p, uint64_t *cursor, carved_file_t *file)
{
    const uint32_t length = load_u32(p);
    if (length < AXX_HEAD)
        return axx_give_up(cursor, file);
    if (p[4] != AXX_DATA_TYPE)
        return cursor_advance(cursor, length) && *cursor <= format_axx.max_size ? DC_CONTINUE
                                                                                : axx_give_up(cursor, file);
    if (length != AXX_DATA_HEADER)
        return axx_give_up(cursor, file);
    // The data length follows in the same header: read once it is in the window.
    return WALK_WAIT;
}

int block_check_axx(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    const int r = cursor_walk(buffer, buffer_size, file, AXX_HEAD, axx_header);
    if (file->block_check != block_check_axx || r != DC_CONTINUE)
        return r;
    const block_window_t w = block_window(buffer, buffer_size, file);
    uint64_t &cursor = file->expected_size;
    if (!w.holds(cursor, AXX_DATA_HEADER) || w.at(cursor)[4] != AXX_DATA_TYPE)
        return DC_CONTINUE;
    uint64_t end = cursor;
    if (!cursor_advance(&end, AXX_DATA_HEADER) || !cursor_advance(&end, load_u64(w.at(cursor) + AXX_HEAD)) ||
        end > format_axx.max_size) {
        cursor = 0;
        file->block_check = nullptr;
        return DC_CONTINUE;
    }
    // The end is known: the file goes on to the block that reaches it.
    cursor = end;
    file->block_check = block_check_expected_size;
    file->final_check = final_check_axx;
    return block_check_expected_size(buffer, buffer_size, file);
}

void final_check_axx(carved_file_t *file)
{
    uint64_t off = AXX_FIRST_HEADER;
    // Every header moves the offset by at least 5 bytes; reads past the data fail.
    for (;;) {
        uint8_t head[AXX_DATA_HEADER];
        if (file_read_at(file->handle, off, head, AXX_HEAD) != AXX_HEAD)
            return;
        const uint32_t length = load_u32(head);
        if (length < AXX_HEAD)
            return;
        if (head[4] == AXX_DATA_TYPE) {
            if (length != AXX_DATA_HEADER ||
                file_read_at(file->handle, off + AXX_HEAD, head + AXX_HEAD, 8) != 8) {
                file->size = 0;
                return;
            }
            const uint64_t data = load_u64(head + AXX_HEAD);
            const uint64_t end = off + AXX_DATA_HEADER + data;
            file->size = data <= file->size && end <= file->size ? end : 0;
            return;
        }
        off += length;
        if (off > file->size)
            return;
    }
}

void register_signatures_axx(format_stat_t *stat)
{
    register_signature(0, axx_magic, sizeof(axx_magic), header_check_axx, stat);
}

const format_desc_t format_axx = {"axx", "AxCrypt", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_axx};
