// InDesign documents: two master pages of 4096 bytes, the newer of which gives the
// number of pages, then contiguous objects stored after the pages. The pages alone
// would cut every document with placed objects short, so the objects are walked too.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/documents_mail.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

#include <cstring>

#define INDD_PAGE 4096u
// An object's header: its marker, then at 24 the length of its data (after 64 bytes).
#define INDD_OBJECT_HEADER 32u
#define INDD_OBJECT_LENGTH_AT 24u
#define INDD_OBJECT_OVERHEAD 64u

static const uint8_t indd_magic[] = {0x06, 0x06, 0xED, 0xF5, 0xD8, 0x1D, 0x46, 0xE5, 0xBD, 0x31, 0xEF, 0xE7,
                                     0xFE, 0x74, 0xB7, 0x1D, 'D',  'O',  'C',  'U',  'M',  'E',  'N',  'T'};
static const uint8_t indd_object[] = {0xDE, 0x39, 0x39, 0x79, 0x51, 0x88, 0x4B, 0x6C,
                                      0x8E, 0x63, 0xEE, 0xF8, 0xAE, 0xE0, 0xDD, 0x38};

int header_check_indd(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                      carved_file_t *new_file)
{
    uint64_t first_sequence = 0;
    uint64_t second_sequence = 0;
    if (!bytes_at(buffer, buffer_size, INDD_PAGE, indd_magic, sizeof(indd_magic)) ||
        !read_u64(buffer, buffer_size, 264, &first_sequence) ||
        !read_u64(buffer, buffer_size, INDD_PAGE + 264, &second_sequence))
        return 0;
    // The master page written last holds the document's state; on a tie the second.
    const uint64_t page = first_sequence > second_sequence ? 0 : INDD_PAGE;
    uint8_t byte_order = 0;
    uint32_t pages = 0;
    if (!read_u8(buffer, buffer_size, page + 24, &byte_order) || (byte_order != 1 && byte_order != 2) ||
        !read_u32(buffer, buffer_size, page + 280, &pages) || pages == 0)
        return 0;
    format_accept(new_file, "indd");
    new_file->expected_size = expected_size_clamp(&format_indd, uint64_t{pages} * INDD_PAGE);
    new_file->block_check = block_check_indd;
    new_file->final_check = final_check_indd;
    return 1;
}

static uint64_t indd_round_up(uint64_t offset)
{
    return offset / INDD_PAGE * INDD_PAGE + (offset % INDD_PAGE != 0 ? INDD_PAGE : 0);
}

// The step to the object after the one at *cursor; false when the data there is no
// object or its length runs past what the format can hold.
static bool indd_object_step(const uint8_t *header, uint64_t *cursor)
{
    if (memcmp(header, indd_object, sizeof(indd_object)) != 0)
        return false;
    uint64_t next = *cursor;
    if (!cursor_advance(&next, uint64_t{load_u32(header + INDD_OBJECT_LENGTH_AT)} + INDD_OBJECT_OVERHEAD) ||
        next > format_indd.max_size)
        return false;
    *cursor = next;
    return true;
}

static int indd_walk_step(const uint8_t *record, uint64_t *cursor, carved_file_t *)
{
    if (indd_object_step(record, cursor))
        return DC_CONTINUE;
    *cursor = indd_round_up(*cursor);
    return DC_STOP;
}

int block_check_indd(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return cursor_walk(buffer, buffer_size, file, INDD_OBJECT_HEADER, indd_walk_step);
}

void final_check_indd(carved_file_t *file)
{
    if (file->size < file->expected_size) {
        file->size = 0;
        return;
    }
    uint64_t at = file->expected_size;
    uint8_t header[INDD_OBJECT_HEADER];
    while (file_read_at(file->handle, at, header, sizeof(header)) == static_cast<int64_t>(sizeof(header)) &&
           indd_object_step(header, &at)) {
    }
    const uint64_t end = indd_round_up(at);
    file->size = end <= file->size ? end : 0;
}

void register_signatures_indd(format_stat_t *stat)
{
    register_signature(0, indd_magic, sizeof(indd_magic), header_check_indd, stat);
}

const format_desc_t format_indd = {
    "indd",
    "InDesign File",
    8192, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_indd};
