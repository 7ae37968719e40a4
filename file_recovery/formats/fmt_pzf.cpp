// Scientific graph files: they end with a 17-byte footer.
#include "file_recovery/formats/science.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

// Only the first eight characters of this string are matched, so its terminating zero is no part
// of the signature.
static const char pzf_magic[] = "PCFFGRA4";
// Fifteen 0xFF bytes, then 0x01 and 0x40. These 17 bytes are looked for in each carved block and
// again in the written file.
static const uint8_t pzf_footer[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x40};

// The end is the last footer seen before the next header.
int block_check_pzf(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return footer_track(buffer, buffer_size, file, pzf_footer, sizeof(pzf_footer), 0, false);
}

void final_check_pzf(carved_file_t *file)
{
    // Once carving stops, the written file is cut back at the last footer found in it, so blocks
    // carved past that footer are dropped.
    truncate_at_last_footer(file, pzf_footer, sizeof(pzf_footer), 0);
}

// Every match of the signature is accepted without reading the header. The two checks set here are
// what find the end.
int header_check_pzf(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    format_accept(new_file, "pzf");
    new_file->block_check = block_check_pzf;
    new_file->final_check = final_check_pzf;
    return 1;
}

void register_signatures_pzf(format_stat_t *stat)
{
    // Eight bytes are registered rather than sizeof(pzf_magic), which would be 9 with the zero
    // terminator.
    register_signature(0, pzf_magic, 8, header_check_pzf, stat);
}

const format_desc_t format_pzf = {
    "pzf",
    "GraphPrism 4",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_pzf};
