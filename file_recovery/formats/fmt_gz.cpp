// gzip streams. The header has no length of the data: the members are inflated as they
// pass to find where the file ends (gz_members.cpp); the stored name, when there is
// one, names the file.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/archives.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t gz_magic[] = {0x1F, 0x8B, 0x08};

enum : uint8_t { GZ_FHCRC = 0x02, GZ_FEXTRA = 0x04, GZ_FNAME = 0x08, GZ_FCOMMENT = 0x10 };
#define GZ_HEADER_MAX 512u

// Offset one past the NUL that ends the text at p, or size when none does.
static uint64_t gz_skip_text(const uint8_t *buffer, uint64_t size, uint64_t p)
{
    while (p < size && buffer[p] != 0)
        p++;
    return p < size ? p + 1 : size;
}

// Offset of the stored name (FNAME set), or 0 when the fixed fields aren't there.
static uint64_t gz_name_offset(const uint8_t *buffer, uint64_t size)
{
    if ((buffer[3] & GZ_FEXTRA) == 0)
        return 10;
    uint16_t extra = 0;
    return read_u16(buffer, size, 10, &extra) ? 12u + extra : 0;
}

int header_check_gz(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                    carved_file_t *new_file)
{
    if (buffer_size < 12)
        return 0;
    const uint8_t flags = buffer[3];
    if (flags >= 32)
        return 0;
    uint64_t length = gz_name_offset(buffer, buffer_size);
    // Names and comments are scanned from inside the buffer only; one that runs to
    // its end leaves the header as long as the buffer, refused below.
    if ((flags & GZ_FNAME) != 0)
        length = length < buffer_size ? gz_skip_text(buffer, buffer_size, length) : buffer_size;
    if ((flags & GZ_FCOMMENT) != 0)
        length = length < buffer_size ? gz_skip_text(buffer, buffer_size, length) : buffer_size;
    if ((flags & GZ_FHCRC) != 0)
        length += 2;
    if (length >= GZ_HEADER_MAX || length >= buffer_size)
        return 0;
    format_accept(new_file, "gz");
    new_file->min_size = 22;
    new_file->time = load_u32(buffer + 4);
    new_file->rename = rename_gz;
    new_file->block_check = block_check_gz;
    return 1;
}

void rename_gz(const char *path)
{
    uint8_t head[512];
    const size_t got = written_file_head(path, head, sizeof(head));
    if (got < 10 || !bytes_at(head, got, 0, gz_magic, sizeof(gz_magic)) || head[3] > 31 ||
        (head[3] & GZ_FNAME) == 0)
        return;
    const uint64_t at = gz_name_offset(head, got);
    if (at == 0 || at >= got)
        return;
    rename_file_with_text(path, reinterpret_cast<const char *>(head + at), static_cast<uint32_t>(got - at), 0,
                          nullptr, 1, 0);
}

void register_signatures_gz(format_stat_t *stat)
{
    register_signature(0, gz_magic, sizeof(gz_magic), header_check_gz, stat);
}

const format_desc_t format_gz = {"gz", "gzip compressed data", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1,
                                 register_signatures_gz};
