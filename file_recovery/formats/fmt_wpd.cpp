// Corel documents (WordPerfect and its relatives). The file type at 9 and the version
// at 10 tell the kinds apart; one kind stores the document's length at 20, the others
// only where the document area starts (at 4), which the file is at least as long as.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/documents_mail.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t wpd_magic[] = {0xFF, 'W', 'P', 'C'};

int header_check_wpd(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint32_t area = 0;
    if (!in_bounds(buffer_size, 0, 24) || !read_u32(buffer, buffer_size, 4, &area))
        return 0;
    const uint8_t type = buffer[9];
    const uint8_t version = buffer[10];
    if (type == 0x0A && version == 2 && buffer[11] != 0) {
        const uint32_t length = load_u32(buffer + 20);
        if (area < 24 || length < area)
            return 0;
        return format_accept_sized(new_file, "wpd", &format_wpd, length);
    }
    const bool unsized = (type == 0x0A && (version == 2 || version == 0)) ||
                         (type == 0x2C && version >= 2 && version <= 4);
    if (!unsized || area < 20)
        return 0;
    format_accept(new_file, "wpd");
    new_file->min_size = area;
    return 1;
}

void register_signatures_wpd(format_stat_t *stat)
{
    register_signature(0, wpd_magic, sizeof(wpd_magic), header_check_wpd, stat);
}

const format_desc_t format_wpd = {
    "wpd",
    "Corel Documents",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_wpd};
