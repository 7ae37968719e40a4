// Navision object exports: text files beginning with the object's type ("Table ",
// "Form ", ...) that name the product's version ("NAVW" or "NAVNL") in their head. The
// file is at least as long as the later of the two marks found.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/databases.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

#include <cstring>

static const char *const fob_types[] = {"Codeunit ", "Dataport ", "Form ", "MenuSuite ", "Report ", "Table ",
                                        "XMLport "};

int64_t fob_memmem(const uint8_t *buffer, uint64_t buffer_size, const void *needle, uint64_t needle_size)
{
    if (needle_size == 0 || needle_size > buffer_size)
        return -1;
    const void *hit = memmem(buffer, buffer_size, needle, needle_size);
    return hit == nullptr ? -1 : static_cast<const uint8_t *>(hit) - buffer;
}

int header_check_fob(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    const int64_t nl = fob_memmem(buffer, buffer_size, "NAVNL", 5);
    const int64_t w = fob_memmem(buffer, buffer_size, "NAVW", 4);
    if (nl < 0 && w < 0)
        return 0;
    const int64_t later = nl > w ? nl : w;
    return format_accept_min(new_file, "fob", static_cast<uint64_t>(later));
}

void register_signatures_fob(format_stat_t *stat)
{
    for (const char *type : fob_types)
        register_signature(0, type, static_cast<uint32_t>(strlen(type)), header_check_fob, stat);
}

const format_desc_t format_fob = {"fob", "Microsoft Dynamics NAV (MS Navision)", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1,
                                  register_signatures_fob};
