// Phone text messages in UTF-16: a message ends with its "END:VMSG" line.
#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

// "BEGIN:VMSG\nVERSION:1" in UTF-16LE.
static const uint8_t vmg_magic[] = {'B', 0, 'E', 0, 'G', 0, 'I', 0, 'N', 0, ':', 0, 'V', 0, 'M', 0, 'S', 0, 'G', 0,
                                    '\n', 0, 'V', 0, 'E', 0, 'R', 0, 'S', 0, 'I', 0, 'O', 0, 'N', 0, ':', 0, '1', 0};
// The high byte of the last character, then "\nEND:VMSG\n" in UTF-16LE.
static const uint8_t vmg_footer[] = {0, '\n', 0, 'E', 0, 'N', 0, 'D', 0, ':', 0, 'V', 0, 'M', 0, 'S', 0, 'G', 0, '\n', 0};

// On the scan road the file ends with its last footer seen before the next header.
static int block_check_vmg(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return footer_track(buffer, buffer_size, file, vmg_footer, sizeof(vmg_footer), 0, false);
}

static void final_check_vmg(carved_file_t *file)
{
    truncate_at_last_footer(file, vmg_footer, sizeof(vmg_footer), 0);
}

static int header_check_vmg(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                            carved_file_t *new_file)
{
    if (!bytes_at(buffer, buffer_size, 0, vmg_magic, sizeof(vmg_magic)))
        return 0;
    carved_file_reset(new_file);
    new_file->extension = "vmg";
    new_file->block_check = block_check_vmg;
    new_file->final_check = final_check_vmg;
    return 1;
}

void register_signatures_vmg(format_stat_t *stat)
{
    register_signature(0, vmg_magic, sizeof(vmg_magic), header_check_vmg, stat);
}

const format_desc_t format_vmg = {
    "vmg",
    "Nokia Text Message",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_vmg};
