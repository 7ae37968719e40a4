// Cool Edit and Audition sessions: recognised by their signature alone; nothing in them
// tells where they end, so they grow to the next file found.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t ses_magic[] = {'C', 'O', 'O', 'L', 'N', 'E', 'S', 'S'};

static int header_check_ses(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    carved_file_reset(new_file);
    new_file->extension = "ses";
    return 1;
}

void register_signatures_ses(format_stat_t *stat)
{
    register_signature(0, ses_magic, sizeof(ses_magic), header_check_ses, stat);
}

const format_desc_t format_ses = {"ses", "Cool Edit/Adobe Audition session", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_ses};
