// Copy-on-write disk images, versions 1 and 2: the tables the header points to give
// the least size an image can have; it runs until another header.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/disk_images.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t cow_magic_v1[] = {'Q', 'F', 'I', 0xFB, 0x00, 0x00, 0x00, 0x01};
static const uint8_t cow_magic_v2[] = {'Q', 'F', 'I', 0xFB, 0x00, 0x00, 0x00, 0x02};

static uint64_t cow_max(uint64_t a, uint64_t b)
{
    return a > b ? a : b;
}

int header_check_cow(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    if (!in_bounds(buffer_size, 0, 72))
        return 0;
    const uint64_t backing = load_be64(buffer + 8);
    const uint64_t l1_table = load_be64(buffer + 40);
    format_accept(new_file, "cow");
    if (buffer[7] == 1) {
        new_file->min_size = cow_max(backing, l1_table);
        new_file->time = load_be32(buffer + 20);
        return 1;
    }
    const uint64_t refcount_table = load_be64(buffer + 48);
    if (l1_table > backing)
        new_file->min_size = l1_table;
    else if (refcount_table > backing)
        new_file->min_size = refcount_table;
    else
        new_file->min_size = cow_max(backing, load_be64(buffer + 64));
    return 1;
}

void register_signatures_cow(format_stat_t *stat)
{
    register_signature(0, cow_magic_v1, sizeof(cow_magic_v1), header_check_cow, stat);
    register_signature(0, cow_magic_v2, sizeof(cow_magic_v2), header_check_cow, stat);
}

const format_desc_t format_cow = {"cow", "Qemu Image", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_cow};
