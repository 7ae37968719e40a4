// Binary property lists, known by their signature alone.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/databases.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

// The eight bytes at offset 0 hold the name and its version digits; matching them is the only test
// made.
static const uint8_t plist_magic[] = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};

int header_check_plist(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    // No byte beyond the signature is read and no size is set, so the buffer arguments go unused.
    return format_accept(new_file, "plist");
}

void register_signatures_plist(format_stat_t *stat)
{
    register_signature(0, plist_magic, sizeof(plist_magic), header_check_plist, stat);
}

const format_desc_t format_plist = {"plist", "Apple binary property list",
                                  0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_plist};
