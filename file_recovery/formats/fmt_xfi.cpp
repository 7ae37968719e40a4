// Engine-tuning data: the maker's text at 16; nothing gives its end.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/app_data.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

// The 32 bytes are a comma, a space, the maker's name and three trailing spaces.
static const uint8_t xfi_magic[] = {',', ' ', 'F', 'u', 'e', 'l', ' ', 'A', 'i', 'r', ' ', 'S', 'p', 'a', 'r', 'k', ' ', 'T', 'e', 'c', 'h', 'n', 'o', 'l', 'o', 'g', 'i', 'e', 's', ' ', ' ', ' '};

// The buffer is never read; the match at offset 16 is the only test, and the first 16 bytes may
// hold anything.
int header_check_xfi(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    return format_accept(new_file, "xfi");
}

void register_signatures_xfi(format_stat_t *stat)
{
    // The offset of 16 makes the index look for the text 16 bytes into a candidate, so the file
    // starts 16 bytes before the text.
    register_signature(16, xfi_magic, sizeof(xfi_magic), header_check_xfi, stat);
}

const format_desc_t format_xfi = {
    "xfi",
    "XFI Electronic Fuel Injection Systems",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_xfi};
