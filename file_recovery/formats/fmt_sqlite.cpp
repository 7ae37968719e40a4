// SQLite databases: the page size at 16 (BE16) is a power of two from 512, or 1 for
// 65536; the header is 100 bytes. The database is as long as its page count at 28 says,
// which the writer keeps true whenever the change counter it was written with (at 92)
// equals the file's change counter (at 24); otherwise its end is unknown.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/databases.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

static const uint8_t sqlite_magic[] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', 0x00};

int header_check_sqlite(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                        carved_file_t *new_file)
{
    uint16_t page = 0;
    if (!read_be16(buffer, buffer_size, 16, &page))
        return 0;
    if (page != 1 && (page < 512 || (page & (page - 1)) != 0))
        return 0;
    uint32_t changes = 0, pages = 0, valid_for = 0;
    if (read_be32(buffer, buffer_size, 24, &changes) && read_be32(buffer, buffer_size, 28, &pages) &&
        read_be32(buffer, buffer_size, 92, &valid_for) && pages != 0 && changes == valid_for) {
        const uint64_t page_size = page == 1 ? 65536u : page;
        format_accept_sized(new_file, "sqlite", &format_sqlite, page_size * pages);
        new_file->min_size = 100;
        return 1;
    }
    return format_accept_min(new_file, "sqlite", 100);
}

void register_signatures_sqlite(format_stat_t *stat)
{
    register_signature(0, sqlite_magic, sizeof(sqlite_magic), header_check_sqlite, stat);
}

const format_desc_t format_sqlite = {"sqlite", "SQLite", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_sqlite};
