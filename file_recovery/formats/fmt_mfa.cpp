// Game-factory projects: a file ends 132 bytes after its last "!DNE!" mark,
// followed as the blocks pass.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/app_data.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t mfa_magic[] = {'M', 'M', 'F', '2', 0x04, 0x00, 0x00, 0x00};
static const uint8_t mfa_footer[] = {0x21, 0x44, 0x4E, 0x45, 0x21};
static const uint64_t MFA_AFTER_FOOTER = 132;

// On the scan road the file ends after the last mark seen before the next header.
static int block_check_mfa(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return footer_track(buffer, buffer_size, file, mfa_footer, sizeof(mfa_footer), MFA_AFTER_FOOTER, false);
}

void final_check_mfa(carved_file_t *file)
{
    truncate_at_last_footer(file, mfa_footer, sizeof(mfa_footer), MFA_AFTER_FOOTER);
}

int header_check_mfa(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    format_accept(new_file, "mfa");
    new_file->block_check = block_check_mfa;
    new_file->final_check = final_check_mfa;
    return 1;
}

void register_signatures_mfa(format_stat_t *stat)
{
    register_signature(0, mfa_magic, sizeof(mfa_magic), header_check_mfa, stat);
}

const format_desc_t format_mfa = {
    "mfa",
    "The Games Factory Multimedia Fusion Files",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_mfa};
