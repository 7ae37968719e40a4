// TurboTax files, known by their signature.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/databases.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

static const uint8_t tax_magic[] = {'T', 'T', 'F', 'N', 0x01, 0x01};

// The six bytes are tested at offset 0 against the same table the signature index registered.
int header_check_tax(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    if (!bytes_at(buffer, buffer_size, 0, tax_magic, 6))
        return 0;
    // No size field is read, so the file runs until another header or the cap below.
    return format_accept(new_file, "tax");
}

void register_signatures_tax(format_stat_t *stat)
{
    register_signature(0, tax_magic, sizeof(tax_magic), header_check_tax, stat);
}

// Capped at 104857600 bytes (100 MiB), with no guard.
const format_desc_t format_tax = {"tax", "Turbo Tax", 0, 104857600, 1, 1, register_signatures_tax};
