// The routines PSD and PSB share: the header's limits, the section walk's stages, the
// pixel data's end, and the final check of a file whose end is not known yet.
#include "file_recovery/formats/psd.h"

#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/format_read.h"

namespace {

// What the block checks learn of the file they follow, kept in its record: the header
// check fills it, and every copy of the record (a found file, a fragment trial) carries
// its own.
struct psd_image_t {
    const psd_kind_t *kind;
    uint64_t pixel_size;  // raw size of the merged image's pixel data
    uint64_t rows;        // rows x channels: the RLE row counts
    uint64_t table_at;    // file offset of the next RLE row count; 0 before the table
    uint64_t table_end;
    uint64_t rle_sum;     // bytes of the rows counted so far
};

} // namespace

uint64_t psb_get_be64(const uint8_t *p)
{
    return load_be64(p);
}

int psd_header_check(const psd_kind_t *kind, const uint8_t *buffer, uint32_t buffer_size, carved_file_t *new_file)
{
    uint16_t channels = 0, depth = 0;
    uint32_t height = 0, width = 0;
    if (!read_be16(buffer, buffer_size, 12, &channels) || !read_be32(buffer, buffer_size, 14, &height) ||
        !read_be32(buffer, buffer_size, 18, &width) || !read_be16(buffer, buffer_size, 22, &depth))
        return 0;
    if (channels < 1 || channels > 56 || height < 1 || height > kind->max_dimension || width < 1 ||
        width > kind->max_dimension || depth == 0 || (depth != 1 && (depth & 7) != 0))
        return 0;
    carved_file_reset(new_file);
    new_file->extension = kind->extension;
    new_file->min_size = 70;
    if (new_file->blocksize >= 16) {
        new_file->expected_size = 26;
        new_file->block_check = block_check_psd;
        new_file->final_check = final_check_psd;
        // Each row is padded to whole bytes (1-bit pictures).
        const uint64_t row_bytes = (uint64_t{width} * depth + 7) / 8;
        psd_image_t &image = *carved_file_state<psd_image_t>(new_file);
        image.kind = kind;
        image.rows = uint64_t{height} * channels;
        image.pixel_size = image.rows * row_bytes;
    }
    return 1;
}

// The end is known: the file stops at the block that holds it.
static int psd_end_at(carved_file_t *file, uint64_t end, const uint8_t *buffer, uint32_t buffer_size)
{
    file->expected_size = end;
    file->block_check = block_check_expected_size;
    file->final_check = final_check_expected_size;
    return block_check_expected_size(buffer, buffer_size, file);
}

// Nothing tells where the file ends: it runs to the next header, kept whole.
static int psd_end_unknown(carved_file_t *file)
{
    file->expected_size = 0;
    file->block_check = nullptr;
    file->final_check = nullptr;
    return DC_CONTINUE;
}

// The pixel data: its compression word, then for RLE the row-count table, whose
// counts are summed as the blocks pass.
static int psd_pixel_data(const block_window_t &w, const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    psd_image_t &image = *carved_file_state<psd_image_t>(file);
    const psd_kind_t *kind = image.kind;
    const uint64_t c = file->expected_size;
    if (image.table_at == 0) {
        if (!w.holds(c, 2)) {
            file->block_check = block_check_psd4;
            return DC_CONTINUE;
        }
        const uint16_t compression = load_be16(w.at(c));
        if (compression == 0) {
            uint64_t end = c + 2;
            if (!cursor_advance(&end, image.pixel_size))
                return psd_end_unknown(file);
            return psd_end_at(file, end, buffer, buffer_size);
        }
        if (compression != 1)
            return psd_end_unknown(file);
        image.table_at = c + 2;
        image.table_end = image.table_at + image.rows * kind->row_count_width;
        image.rle_sum = 0;
    }
    const uint32_t width = kind->row_count_width;
    while (image.table_at < image.table_end) {
        if (!w.holds(image.table_at, width)) {
            if (w.before(image.table_at))
                return psd_end_unknown(file);
            file->block_check = block_check_psd4;
            return DC_CONTINUE;
        }
        const uint8_t *count = w.at(image.table_at);
        image.rle_sum += width == 4 ? load_be32(count) : load_be16(count);
        image.table_at += width;
    }
    return psd_end_at(file, image.table_end + image.rle_sum, buffer, buffer_size);
}

// The stage that goes on from the next block when the window ends before a length.
static const block_check_t psd_stages[3] = {block_check_psd, block_check_psd2, block_check_psd3};

static int psd_block_check(unsigned stage, const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    const psd_kind_t *kind = carved_file_state<psd_image_t>(file)->kind;
    const block_window_t w = block_window(buffer, buffer_size, file);
    uint64_t &c = file->expected_size;
    for (; stage < 3; stage++) {
        const uint32_t width = stage == 2 ? kind->layers_width : 4;
        if (!w.holds(c, width)) {
            file->block_check = psd_stages[stage];
            return DC_CONTINUE;
        }
        const uint64_t length = width == 8 ? psb_get_be64(w.at(c)) : load_be32(w.at(c));
        // Lengths that wrap: the walk can't go on.
        if (width == 4 && length >= 0xFFFFFFFCu)
            return DC_STOP;
        uint64_t next = c;
        if (!cursor_advance(&next, width) || !cursor_advance(&next, length))
            return DC_STOP;
        c = next;
    }
    return psd_pixel_data(w, buffer, buffer_size, file);
}

int block_check_psd(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return psd_block_check(0, buffer, buffer_size, file);
}

int block_check_psd2(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return psd_block_check(1, buffer, buffer_size, file);
}

int block_check_psd3(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return psd_block_check(2, buffer, buffer_size, file);
}

int block_check_psd4(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return psd_block_check(3, buffer, buffer_size, file);
}

void final_check_psd(carved_file_t *file)
{
    if (file->size < file->expected_size) {
        file->size = 0;
        return;
    }
    uint64_t end = file->expected_size;
    if (cursor_advance(&end, carved_file_state<psd_image_t>(file)->pixel_size) && end < file->size)
        file->size = end;
}
