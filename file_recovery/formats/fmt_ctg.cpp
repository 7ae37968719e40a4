// Canon catalogs: a drive letter, then ":\DCIM\"; at most 4634 bytes.
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/carve/signature_index.h"

// The byte before this text is the drive letter, which varies from file to file, so it is left out
// of the fixed signature.
static const uint8_t ctg_magic[] = {':', '\\', 'D', 'C', 'I', 'M', '\\'};

static int header_check_ctg(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    return format_accept(new_file, "ctg");
}

void register_signatures_ctg(format_stat_t *stat)
{
    // Offset 1 puts the match just after the drive letter.
    register_signature(1, ctg_magic, sizeof(ctg_magic), header_check_ctg, stat);
}

const format_desc_t format_ctg = {"ctg", "Canon catalog", 0, 4634, 0, 1, register_signatures_ctg};
