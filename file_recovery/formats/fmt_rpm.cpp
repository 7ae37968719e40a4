// RPM packages: the lead's package and signature types; named after the package.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/archives.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

// Lead signature matched at offset 0; all five bytes must match.
static const uint8_t rpm_magic[] = {0xED, 0xAB, 0xEE, 0xDB, 0x03};
// The package name in the lead.
#define RPM_NAME_AT 10u
// The name field runs from byte 10 for 66 bytes, so it ends before the signature-type field at 78.
#define RPM_NAME_SIZE 66u

// Accepts a package type of 0 or 1 (BE16 at 6) and a signature type of 0, 1 or 5 (BE16 at 78), and
// rejects an empty name.
int header_check_rpm(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint16_t type = 0;
    uint16_t signature = 0;
    // The read at 78 succeeds only when the buffer holds at least 80 bytes, so buffer[10] is in
    // range.
    if (!read_be16(buffer, buffer_size, 6, &type) || !read_be16(buffer, buffer_size, 78, &signature) || type > 1 ||
        (signature != 0 && signature != 1 && signature != 5) || buffer[RPM_NAME_AT] == 0)
        return 0;
    format_accept(new_file, "rpm");
    new_file->min_size = 128;
    // Called on the written file, so the name comes from disk, not from this buffer.
    new_file->rename = rename_rpm;
    return 1;
}

void rename_rpm(const char *path)
{
    uint8_t head[96];
    const size_t got = written_file_head(path, head, sizeof(head));
    if (got <= RPM_NAME_AT)
        return;
    // Takes what was read past offset 10, capped at 66; e.g. got 40 gives 30 bytes.
    const size_t n = got - RPM_NAME_AT < RPM_NAME_SIZE ? got - RPM_NAME_AT : RPM_NAME_SIZE;
    rename_file_with_text(path, reinterpret_cast<const char *>(head + RPM_NAME_AT), static_cast<uint32_t>(n), 0,
                          "rpm", 0, 0);
}

void register_signatures_rpm(format_stat_t *stat)
{
    register_signature(0, rpm_magic, sizeof(rpm_magic), header_check_rpm, stat);
}

const format_desc_t format_rpm = {"rpm", "RPM package", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_rpm};
