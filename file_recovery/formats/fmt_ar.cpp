// Unix archives and the Debian packages built on them: a package's first member is
// "debian-binary". No length: the members are walked to the archive's end
// (ar_members.cpp).
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/archives.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t ar_magic[] = {'!', '<', 'a', 'r', 'c', 'h', '>', '\n'};
static const uint8_t ar_deb_start[] = {'!', '<', 'a', 'r', 'c', 'h', '>', '\n', 'd', 'e', 'b', 'i', 'a', 'n'};

int header_check_ar(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                    carved_file_t *new_file)
{
    // The first member header's terminator.
    if (!bytes_at(buffer, buffer_size, 66, "`\n", 2))
        return 0;
    const bool deb = bytes_at(buffer, buffer_size, 0, ar_deb_start, sizeof(ar_deb_start));
    format_accept(new_file, deb ? "deb" : "a");
    // The walk reads a member's 60-byte header whole from the window of two blocks.
    if (new_file->blocksize >= 60)
        new_file->block_check = block_check_ar;
    return 1;
}

void register_signatures_ar(format_stat_t *stat)
{
    register_signature(0, ar_magic, sizeof(ar_magic), header_check_ar, stat);
}

const format_desc_t format_ar = {"a", "Unix Archive/Debian package", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1,
                                 register_signatures_ar};
