// HDF4 files, known by their head. They grow to the next file found; a written copy
// is cut after the last block or data element its descriptor blocks name (and the
// byte the library leaves after it).
#include "file_recovery/formats/science.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

#include <vector>

static const uint8_t hdf_magic[] = {0x0E, 0x03, 0x13, 0x01};

int header_check_hdf(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint16_t count = 0;
    // The first descriptor block's count.
    if (!read_be16(buffer, buffer_size, 4, &count) || count == 0)
        return 0;
    format_accept(new_file, "hdf");
    new_file->final_check = final_check_hdf;
    return 1;
}

void final_check_hdf(carved_file_t *file)
{
    const uint64_t written = file->size;
    uint64_t block = 4;
    uint64_t end = 0;
    std::vector<uint8_t> descriptors;
    for (;;) {
        uint8_t head[6];
        if (file_read_at(file->handle, block, head, sizeof(head)) != sizeof(head)) {
            file->size = 0;
            return;
        }
        const uint16_t count = load_be16(head);
        const uint32_t next = load_be32(head + 2);
        const uint64_t block_end = block + sizeof(head) + 12ull * count;
        if (block_end > end)
            end = block_end;
        descriptors.resize(12ull * count);
        if (count != 0 && file_read_at(file->handle, block + sizeof(head), descriptors.data(), descriptors.size()) !=
                              static_cast<int64_t>(descriptors.size())) {
            file->size = 0;
            return;
        }
        for (uint32_t k = 0; k < count; k++) {
            const uint8_t *d = descriptors.data() + 12ull * k;
            const uint32_t offset = load_be32(d + 4);
            const uint32_t length = load_be32(d + 8);
            // Free slots have no place in the file.
            if (offset == 0xFFFFFFFFu || length == 0xFFFFFFFFu)
                continue;
            if (uint64_t{offset} + length > end)
                end = uint64_t{offset} + length;
        }
        // Blocks are laid one after the other: a next block that does not lie past
        // this one ends the chain (and every walk).
        if (next < block_end)
            break;
        block = next;
    }
    // The library leaves one byte after the last element; a copy that ends right at
    // that element is whole too.
    file->size = end < written ? end + 1 : end == written ? end : 0;
}

void register_signatures_hdf(format_stat_t *stat)
{
    register_signature(0, hdf_magic, sizeof(hdf_magic), header_check_hdf, stat);
}

const format_desc_t format_hdf = {
    "hdf",
    "Hierarchical Data Format 4",
    0, 2147483647, 1, 1, register_signatures_hdf};
