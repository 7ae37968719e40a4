// Lotus Notes databases: the signature, then the file kind's two bytes at 16.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/documents_mail.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

// Six bytes at offset 0; on their own they are not enough to accept a file.
static const uint8_t nsf_magic[] = {0x1A, 0x00, 0x00, 0x04, 0x00, 0x00};

int header_check_nsf(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    // The second pair of bytes that must match, at offset 16, past the end of the signature.
    static const uint8_t kind[] = {0x25, 0x85};
    // A mismatch rejects the match outright; the format gets no other check.
    if (!bytes_at(buffer, buffer_size, 16, kind, sizeof(kind)))
        return 0;
    // Returns format_accept's result rather than a fixed 1, so that call decides the outcome.
    return format_accept(new_file, "nsf");
}

void register_signatures_nsf(format_stat_t *stat)
{
    register_signature(0, nsf_magic, sizeof(nsf_magic), header_check_nsf, stat);
}

const format_desc_t format_nsf = {"nsf", "Lotus Notes", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_nsf};
