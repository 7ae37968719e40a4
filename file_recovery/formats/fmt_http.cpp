// Cached HTTP replies (off unless the enable file switches them on).
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_modules.h"

static const char http_magic[] = "HTTP/1.1 200 OK\r\nDate:";

// Every match is accepted as it stands, and no block or final check is set.
static int header_check_http(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    carved_file_reset(new_file);
    new_file->extension = "http";
    return 1;
}

void register_signatures_http(format_stat_t *stat)
{
    // 22 is the signature's length in characters, so the string's closing NUL is left out.
    register_signature(0, http_magic, 22, header_check_http, stat);
}

const format_desc_t format_http = {
    "http",
    "HTTP Cache",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 0, register_signatures_http};
