// PKCS#12 key files: a DER sequence whose two-byte length gives the file's size.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/encrypted.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

// The object identifier of PKCS#7 data, after the version and the inner sequence.
static const uint8_t pfx_magic[] = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};

int header_check_pfx(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    static const uint8_t sequence[] = {0x30, 0x82};
    static const uint8_t version[] = {0x02, 0x01, 0x03, 0x30, 0x82};
    uint16_t length = 0;
    if (!bytes_at(buffer, buffer_size, 0, sequence, sizeof(sequence)) ||
        !bytes_at(buffer, buffer_size, 4, version, sizeof(version)) || !read_be16(buffer, buffer_size, 2, &length) ||
        length < 18)
        return 0;
    return format_accept_sized(new_file, "pfx", &format_pfx, uint64_t{length} + 4);
}

void register_signatures_pfx(format_stat_t *stat)
{
    register_signature(11, pfx_magic, sizeof(pfx_magic), header_check_pfx, stat);
}

const format_desc_t format_pfx = {"pfx", "PKCS#12 keys", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_pfx};
