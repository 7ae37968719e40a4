// Disk-encryption volumes: nothing in the header gives their size; they end after
// their first key line.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/encrypted.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t vault_magic[] = {'S', 'a', 'f', 'e', 'B', 'o', 'o', 't', 'E', 'n',
                                      'c', 'V', 'o', 'l', '1', 0x00, 0x01, 0x01};

int header_check_vault(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    format_accept(new_file, "vault");
    new_file->block_check = block_check_vault;
    new_file->final_check = final_check_expected_size;
    return 1;
}

int block_check_vault(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    const uint64_t B = buffer_size / 2;
    const uint64_t S = file->size;
    if (buffer_size > 8 && B >= 28) {
        // Lines that cross from the previous block are looked at again; none before
        // the file's first byte.
        uint64_t i = B - 28;
        if (S < B && i < B - S)
            i = B - S;
        for (; i + 28 < buffer_size; i++) {
            if (buffer[i] == '-' && buffer[i + 5] == '-' && buffer[i + 10] == '-' && buffer[i + 15] == '-' &&
                buffer[i + 28] == 0) {
                file->expected_size = S - B + i + 29;
                return DC_STOP;
            }
        }
    }
    file->expected_size = S + B;
    return DC_CONTINUE;
}

void register_signatures_vault(format_stat_t *stat)
{
    register_signature(0, vault_magic, sizeof(vault_magic), header_check_vault, stat);
}

const format_desc_t format_vault = {
    "vault",
    "McAfee Anti-Theft/FileVault",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_vault};
