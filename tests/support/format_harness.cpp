/*
 * Runs the carver's header and block checks over an image held in memory, walking it block by
 * block the way a scan pass does, and turns what it finds into carved_t values. carve_image sets
 * up a disk, a partition and a search space sized to the image, and walks it with a header window
 * and a block window. It closes each file when its checks stop it, then takes every record
 * appended to the shared found-file list during the call. carve_in_filler builds the image from a
 * layout around one file and picks the result starting where the file was put, and exported_bytes
 * copies a result's range back out.
 */
#include "support/format_harness.h"

#include "file_recovery/carve/carved_file.h"
#include "file_recovery/carve/file_finish.h"
#include "file_recovery/carve/file_writer.h"
#include "file_recovery/carve/found_file_list.h"
#include "file_recovery/carve/scan_params.h"
#include "file_recovery/carve/search_space.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_table.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

namespace testsupport {

namespace {

// Bytes [off, off + n) of the image; zeros past its end, as past the search space.
void copy_from(const std::vector<uint8_t> &image, uint64_t off, uint8_t *dst, uint64_t n)
{
    // have counts the bytes that exist past off, and is 0 when off is past the end; the rest of
    // dst is zeroed.
    const uint64_t have = off < image.size() ? std::min<uint64_t>(n, image.size() - off) : 0;
    if (have != 0)
        memcpy(dst, image.data() + off, have);
    memset(dst + have, 0, n - have);
}

carved_t carved_from(const carved_file_t *f, const disk_dev_t *disk, const part_rec_t *part)
{
    carved_t c;
    c.start = f->location.start;
    c.extension = f->extension != nullptr ? f->extension : "";
    c.size = f->size;
    c.expected_size = f->expected_size;
    c.min_size = f->min_size;
    c.time = f->time;
    // length comes from the carver's own export length, not from size.
    c.length = carved_export_length(f, disk, part);
    // The descriptor of the file's stat entry wins when the file has one.
    c.descriptor = f->stat != nullptr ? f->stat->descriptor : f->descriptor;
    c.final_check = f->final_check;
    c.rename = f->rename;
    c.flags = f->flags;
    return c;
}

struct record_free {
    // Records come from calloc, so they are released with free.
    void operator()(carved_file_t *f) const { free(f); }
};

} // namespace

std::vector<carved_t> carve_image(const std::vector<uint8_t> &image, uint32_t blocksize,
                                  const format_enable_t *enable)
{
    const uint64_t bs = blocksize;
    // The span rounds up to whole blocks and is at least one block, so a 1000-byte image at 512
    // gives 1024 and an empty one gives 512.
    const uint64_t span = std::max<uint64_t>(1, (image.size() + bs - 1) / bs) * bs;
    const uint64_t hc = std::max<uint64_t>(bs, 65536);

    disk_dev_t disk{};
    disk.sector_size = 512;
    disk.disk_size = span;
    disk.real_size = span;
    part_rec_t part{};
    part.part_size = span;
    scan_params_t params{};
    params.disk = &disk;
    params.partition = &part;
    params.blocksize = blocksize;
    params.offset = SCAN_OFFSET_UNSET;

    std::vector<format_enable_t> defaults;
    if (enable == nullptr) {
        // With no list given, the global table's FORMAT_TABLE_SIZE + 1 entries are copied and the
        // copy is reset to defaults, so the reset works on a copy.
        defaults.assign(format_enable_list, format_enable_list + FORMAT_TABLE_SIZE + 1);
        format_enable_reset_defaults(defaults.data());
        enable = defaults.data();
    }
    scan_options_t options{};
    options.paranoid = 1;
    options.enable_list = const_cast<format_enable_t *>(enable);
    format_stat_t *stats = register_enabled_formats(enable);

    search_space_init(&list_search_space, &disk, &part);
    // This is the tail of the shared list before the run, so only the records appended by this
    // call are collected and unlinked.
    list_head_t *const before = found_file_list.prev;
    std::unique_ptr<carved_file_t, record_free> file(static_cast<carved_file_t *>(calloc(1, sizeof(carved_file_t))));
    carved_file_reset(file.get());
    file->blocksize = blocksize;

    // Header checks get exactly the previous block and max(block size, 65536) bytes;
    // block checks exactly the two blocks.
    std::vector<uint8_t> header_window(bs + hc);
    std::vector<uint8_t> block_window(2 * bs);
    alloc_data_t *current = search_space_first(&list_search_space);
    alloc_data_t *const end = search_space_end(&list_search_space);
    uint64_t offset = current != end ? current->start : 0;
    bool fresh = true; // no previous block: the start, or a block examined again
    while (current != end) {
        const uint64_t at = offset;
        const alloc_data_t *const range = current;
        // The first bs bytes of the header window are the previous block; they are zeros at the
        // start of the image or when the block is examined again.
        if (fresh || at < bs)
            memset(header_window.data(), 0, bs);
        else
            copy_from(image, at - bs, header_window.data(), bs);
        copy_from(image, at, header_window.data() + bs, hc);
        fresh = false;

        int finished = 0;
        // Header checks see the current block at header_window + bs, with the previous block
        // readable just before it.
        search_headers(file.get(), &params, &options, header_window.data() + bs, &finished, at);
        if (file->stat != nullptr) {
            file_block_add(file.get(), &list_search_space, &current, &offset, blocksize, 1);
            int result = DC_CONTINUE;
            if (file->block_check != nullptr) {
                // The block window is the previous block followed by the current one, which are
                // the first 2 * bs bytes of the header window.
                memcpy(block_window.data(), header_window.data(), 2 * bs);
                result = file->block_check(block_window.data(), static_cast<uint32_t>(2 * bs), file.get());
            }
            // A file that ended before this block gives it back, as in the pass.
            const bool handed_back = block_handed_back(file.get(), result);
            if (!handed_back)
                file->size += bs;
            const uint64_t max_size = file->stat->descriptor->max_size;
            // An error empties the file before it is closed.
            if (result == DC_ERROR)
                file->size = 0;
            // A file stops when its check says stop or error, or when it reaches its format's
            // maximum size, where 0 means no maximum.
            if (result == DC_STOP || result == DC_ERROR || (max_size != 0 && file->size >= max_size)) {
                found_file_append(file.get());
                finished = carved_file_close(file.get(), &params, options.paranoid, &list_search_space);
                if (handed_back) {
                    // The position moves back to this block; when it lands exactly here, the block
                    // is searched again, now with its real previous block, because fresh stays
                    // false.
                    search_space_back_to(&list_search_space, &current, &offset, at);
                    // Searched again with its real previous block.
                    if (offset == at)
                        continue;
                }
            }
        }
        // The walk steps on by itself only while the position is still this block in this range.
        if (offset == at && current == range) {
            // A file ended and gave blocks back before this block was taken: the pass
            // examines the block again, without a previous block.
            if (finished != 0) {
                fresh = true;
                continue;
            }
            search_space_next_block(&list_search_space, &current, &offset, blocksize);
        }
    }
    // The data ended with a file in progress: the pass lists it as it stands.
    const bool open = file->stat != nullptr;
    if (open) {
        found_file_append(file.get());
        carved_file_close(file.get(), &params, options.paranoid, &list_search_space);
    }

    std::vector<carved_t> out;
    for (list_head_t *pos = before->next; pos != &found_file_list;) {
        carved_file_t *copy = list_entry(pos, carved_file_t, link);
        // The next link is read before this record is unlinked.
        pos = pos->next;
        out.push_back(carved_from(copy, &disk, &part));
        list_unlink(&copy->link);
        // The link is pointed back at itself, so the record no longer points into the shared list
        // once the result owns it.
        list_init(&copy->link);
        out.back().record.reset(copy, record_free());
    }
    // The open file was appended last, so it is the last result.
    if (open)
        out.back().open = true;
    search_space_free(&list_search_space);
    signature_index_free();
    free(stats);
    return out;
}

std::vector<uint8_t> exported_bytes(const std::vector<uint8_t> &image, const carved_t &file)
{
    std::vector<uint8_t> out(file.length);
    copy_from(image, file.start, out.data(), file.length);
    return out;
}

carve_result_t carve_in_filler(const std::vector<uint8_t> &file, uint32_t blocksize, const filler_layout_t &layout,
                               const format_enable_t *enable)
{
    // A fixed seed makes the random filler the same on every run.
    std::mt19937 random(12345);
    std::vector<uint8_t> image;
    auto fill_to = [&](uint64_t size, bool random_filler) {
        while (image.size() < size)
            image.push_back(random_filler ? static_cast<uint8_t>(random()) : 0);
    };
    auto block_end = [&]() { return (image.size() + blocksize - 1) / blocksize * blocksize; };
    // lead_blocks whole blocks of filler come before the file.
    fill_to(uint64_t{layout.lead_blocks} * blocksize, layout.random);
    const uint64_t start = image.size();
    image.insert(image.end(), file.begin(), file.end());
    // The file's last block is filled out with the layout's filler kind.
    fill_to(block_end(), layout.random);
    // tail_blocks more blocks follow, and they are zeros when zero_tail is set, even in random
    // layouts.
    fill_to(block_end() + uint64_t{layout.tail_blocks} * blocksize, layout.random && !layout.zero_tail);
    image.insert(image.end(), layout.after.begin(), layout.after.end());
    // The image ends on a block boundary.
    fill_to(block_end(), layout.random);

    carve_result_t r;
    r.all = carve_image(image, blocksize, enable);
    r.image = image;
    for (const carved_t &c : r.all) {
        // The first record that starts exactly at the file's offset is taken as the file; if none
        // does, accepted is not set here.
        if (c.start == start) {
            r.accepted = true;
            r.file = c;
            break;
        }
    }
    return r;
}

} // namespace testsupport
