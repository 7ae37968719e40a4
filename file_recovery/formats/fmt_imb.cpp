// Incredimail files: a byte, then three zero bytes and "Incredimail ".
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/databases.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

// This is 15 bytes: three zero bytes, then the 12 characters "Incredimail ".
static const uint8_t imb_magic[] = {0x00, 0x00, 0x00, 'I', 'n', 'c', 'r', 'e', 'd', 'i', 'm', 'a', 'i', 'l', ' '};

int header_check_imb(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    // Only the first 11 signature bytes are compared again here, the zeros and "Incredim",
    // starting at offset 1.
    if (!bytes_at(buffer, buffer_size, 1, imb_magic, 11))
        return 0;
    // 16 is where the 15-byte signature, which starts at offset 1, ends.
    return format_accept_min(new_file, "imb", 16);
}

void register_signatures_imb(format_stat_t *stat)
{
    // The signature is matched at offset 1 because the first byte can hold any value.
    register_signature(1, imb_magic, sizeof(imb_magic), header_check_imb, stat);
}

const format_desc_t format_imb = {"imb", "Incredimail", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_imb};
