// Berkeley DB files (little-endian): the magic and version at 12. Btree (recno too) and
// hash files of versions 8 and 9: the metadata page (page number 0 at 8, page type 8
// for hash or 9 for btree at 25) gives the length: pages count from 0 to the last page
// number (u32 at 32), each of the page size (u32 at 20, a power of two from 512 to
// 64 KiB). Queue files of version 4: the metadata page (type 10) keeps no last page;
// the records are numbered from 1, so many to a page from page 1 on, and the next
// record number to be given says how far the pages reach. A queue kept in extents
// holds its records in other files: this one is the metadata page alone.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/databases.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

static const uint8_t db_magic1[] = {0x61, 0x15, 0x06, 0x00, 0x08, 0x00, 0x00, 0x00};
static const uint8_t db_magic2[] = {0x61, 0x15, 0x06, 0x00, 0x09, 0x00, 0x00, 0x00};
static const uint8_t db_magic3[] = {0x62, 0x31, 0x05, 0x00, 0x08, 0x00, 0x00, 0x00};
static const uint8_t db_magic4[] = {0x62, 0x31, 0x05, 0x00, 0x09, 0x00, 0x00, 0x00};
static const uint8_t db_queue_magic[] = {0x53, 0x22, 0x04, 0x00, 0x04, 0x00, 0x00, 0x00};

// The metadata page's common fields: page number 0, the page type at 25, and the page
// size, which *page gets.
static bool db_metadata_page(const uint8_t *buffer, uint32_t buffer_size, uint8_t *type, uint32_t *page)
{
    uint32_t number = 1;
    return read_u32(buffer, buffer_size, 8, &number) && number == 0 && read_u8(buffer, buffer_size, 25, type) &&
           read_u32(buffer, buffer_size, 20, page) && *page >= 512 && *page <= 65536 && (*page & (*page - 1)) == 0;
}

// The pages of a queue's file as its metadata page gives them (0 when it doesn't): the
// first record number still kept (u32 at 72), the next to be given (76), the record
// length (80), the records to a page (88) and the pages to an extent (92).
static uint64_t db_queue_pages(const uint8_t *buffer, uint32_t buffer_size)
{
    uint32_t first = 0, next = 0, length = 0, per_page = 0, extent = 0;
    if (!read_u32(buffer, buffer_size, 72, &first) || !read_u32(buffer, buffer_size, 76, &next) ||
        !read_u32(buffer, buffer_size, 80, &length) || !read_u32(buffer, buffer_size, 88, &per_page) ||
        !read_u32(buffer, buffer_size, 92, &extent) || length == 0 || per_page == 0 || first == 0 || next < first)
        return 0;
    if (extent != 0 || next == 1)
        return 1;
    return 2 + uint64_t{next - 2} / per_page;
}

int header_check_db(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                    carved_file_t *new_file)
{
    uint32_t page = 0, last = 0;
    uint8_t type = 0;
    uint64_t pages = 0;
    if (db_metadata_page(buffer, buffer_size, &type, &page)) {
        if (bytes_at(buffer, buffer_size, 12, db_queue_magic, sizeof(db_queue_magic)))
            pages = type == 10 ? db_queue_pages(buffer, buffer_size) : 0;
        else if ((type == 8 || type == 9) && read_u32(buffer, buffer_size, 32, &last))
            pages = uint64_t{last} + 1;
    }
    if (pages != 0) {
        format_accept_sized(new_file, "db", &format_db, pages * page);
        new_file->min_size = 20;
        return 1;
    }
    return format_accept_min(new_file, "db", 20);
}

void register_signatures_db(format_stat_t *stat)
{
    register_signature(12, db_magic1, sizeof(db_magic1), header_check_db, stat);
    register_signature(12, db_magic2, sizeof(db_magic2), header_check_db, stat);
    register_signature(12, db_magic3, sizeof(db_magic3), header_check_db, stat);
    register_signature(12, db_magic4, sizeof(db_magic4), header_check_db, stat);
    register_signature(12, db_queue_magic, sizeof(db_queue_magic), header_check_db, stat);
}

const format_desc_t format_db = {"db", "Berkeley DB (Little Endian)",
                                  0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_db};
