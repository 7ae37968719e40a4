// Screen-recording projects, known by their signature; they run to the next header.
#include "file_recovery/formats/video.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

// These six bytes are matched at offset 0, and the last one must be 0x02.
static const uint8_t wnk_header[] = {'R', 'P', 'K', 'W', 'I', 0x02};

// The buffer is never read, so each signature hit is accepted as a "wnk" file with no size taken
// from its header.
int header_check_wnk(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    return format_accept(new_file, "wnk");
}

void register_signatures_wnk(format_stat_t *stat)
{
    register_signature(0, wnk_header, sizeof(wnk_header), header_check_wnk, stat);
}

const format_desc_t format_wnk = {"wnk", "Wink", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_wnk};
