// OpenCanvas pictures ("WPB2"); they run to the next file found.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t wpb_magic[] = {'W', 'P', 'B', '2', 0x00, 0x00, 0x00, 0x00};

static int header_check_wpb(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                            carved_file_t *new_file)
{
    // The initial value is nonzero, so only a successful read of four zero bytes can pass the
    // test.
    uint32_t zero = 1;
    // Bytes 4 to 7, which the signature already requires to be zero, are read again. A buffer too
    // short to hold them fails the read and is refused.
    if (!read_u32(buffer, buffer_size, 4, &zero) || zero != 0)
        return 0;
    // The file is accepted with no expected length.
    return format_accept(new_file, "wpb");
}

void register_signatures_wpb(format_stat_t *stat)
{
    register_signature(0, wpb_magic, sizeof(wpb_magic), header_check_wpb, stat);
}

const format_desc_t format_wpb = {
    "wpb",
    "OpenCanvas",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_wpb};
