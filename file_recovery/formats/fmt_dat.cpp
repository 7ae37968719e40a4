// Browser history and cache index files, and accounting data that records browser
// visits. Only the cache index gives its length.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/databases.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

// The two characters must be followed by six zero bytes.
static const uint8_t dat_history_magic[] = {'0', '~', 0, 0, 0, 0, 0, 0};
// sizeof counts the zero byte, so 28 bytes are matched.
static const char dat_urlcache_magic[] = "Client UrlCache MMF Ver 5.2"; // with its zero byte
static const uint8_t dat_visit_magic[] = {'N', 'F', 'P', 'K', 'D', 'D', 'A', 'T'};

int header_check_dat_history(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    // History files are accepted with no length check, with a minimum size of 8, the size of their
    // signature.
    return format_accept_min(new_file, "dat", 8);
}

int header_check_dat_urlcache(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                              carved_file_t *new_file)
{
    uint32_t length = 0;
    // The length field at 28 comes right after the 28-byte signature and ends at 32, so any
    // smaller length is refused.
    if (!read_u32(buffer, buffer_size, 28, &length) || length < 32)
        return 0;
    format_accept_sized(new_file, "dat", &format_dat, length);
    // The minimum is set after format_accept_sized has taken the length, so the 32-byte floor is
    // in place even when the length says more.
    new_file->min_size = 32;
    return 1;
}

// Account data: "BrowserVisit" stands 44 bytes after the signature.
static int dat_visit_accept(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *new_file, uint64_t at)
{
    // With the signature at 4, the text sits at 48 and ends at 60, which is the minimum size
    // given: at + 56 = 60. With the signature at 10, the minimum is 66.
    if (!bytes_at(buffer, buffer_size, at + 44, "BrowserVisit", 12))
        return 0;
    return format_accept_min(new_file, "dat", at + 56);
}

// There is one wrapper for each registered offset, so the text test looks where its own signature
// was found.
int header_check_dat_visit4(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                            carved_file_t *new_file)
{
    return dat_visit_accept(buffer, buffer_size, new_file, 4);
}

int header_check_dat_visit10(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                             carved_file_t *new_file)
{
    return dat_visit_accept(buffer, buffer_size, new_file, 10);
}

void register_signatures_dat(format_stat_t *stat)
{
    register_signature(0, dat_history_magic, sizeof(dat_history_magic), header_check_dat_history, stat);
    register_signature(0, dat_urlcache_magic, sizeof(dat_urlcache_magic), header_check_dat_urlcache, stat);
    // The same eight bytes are registered at 4 and at 10, each with its own check.
    register_signature(4, dat_visit_magic, sizeof(dat_visit_magic), header_check_dat_visit4, stat);
    register_signature(10, dat_visit_magic, sizeof(dat_visit_magic), header_check_dat_visit10, stat);
}

// The 2097152-byte (2 MiB) figure applies to all four kinds of dat file.
const format_desc_t format_dat = {"dat", "IE History, Glavna Knjiga account data", 0, 2097152, 1, 1,
                                  register_signatures_dat};
