#include "file_recovery/carve/blocksize_detect.h"

#include "file_recovery/carve/carve_window.h"
#include "file_recovery/carve/hold_look_ahead.h"
#include "file_recovery/carve/scan_params.h"
#include "file_recovery/carve/search_space.h"
#include "file_recovery/carve/signature_index.h"

#include <cstring>

#define BLOCKSIZE_SCAN_FILES 10u
#define BLOCKSIZE_MAX 65536u

// Follows the file in progress by one block as the carving loop would, without taking
// the block: a file that ends, or reaches its format's maximum size, is dropped. True
// when the file ended before the block (its check could tell only from the block's
// bytes): the block holds none of it.
static bool follow_file(carved_file_t *file, const carve_window_t *window)
{
    const uint32_t blocksize = window->blocksize;
    int check = file->block_check != nullptr ? file->block_check(window->previous, 2 * blocksize, file) : DC_CONTINUE;
    const bool handed_back = block_handed_back(file, check);
    file->size += blocksize;
    const uint64_t max_size = file->stat->descriptor->max_size;
    if (check == DC_STOP || check == DC_ERROR || (max_size != 0 && file->size >= max_size))
        carved_file_reset(file);
    return handed_back;
}

// A file start in the block at offset (file is the file in progress, if any): marked in
// the search space and followed from there. Returns the range the position is in.
static alloc_data_t *detect_start(scan_params_t *params, const carve_window_t *window, alloc_data_t *current,
                                  uint64_t offset, carved_file_t *file, carved_file_t *new_file)
{
    new_file->blocksize = window->blocksize;
    new_file->location.start = offset;
    new_file->stat = nullptr;
    const signature_t *found = signature_index_find(window->current, window->check_size, 1, file, new_file);
    if (found == nullptr || found->stat == nullptr || found->stat->descriptor == nullptr)
        return current;
    current = search_space_mark(current, offset, found->stat);
    carved_file_copy(file, new_file);
    list_init(&file->location.link);
    file->stat = found->stat;
    file->location.start = offset;
    params->file_count++;
    return current;
}

int blocksize_scan(scan_params_t *params, const scan_options_t *options, list_head_t *list)
{
    const alloc_data_t *const end = search_space_end(list);
    const uint32_t blocksize = params->blocksize;
    params->file_count = 0;
    if (list_is_empty(list))
        return 0;
    carve_window_t window;
    carve_window_init(&window, blocksize);
    carved_file_t file{};
    carved_file_reset(&file);
    file.blocksize = blocksize;
    carved_file_t new_file{};
    carved_file_reset(&new_file);

    alloc_data_t *current = search_space_first(list);
    uint64_t offset = current->start;
    if (options->verbose > 0)
        search_space_summary(list, current, params->disk->sector_size, 0, options->verbose);
    bool refill = true;
    while (current != end) {
        // Detection may cover a whole partition that holds few files: it stops and
        // pauses like the carving loop.
        if (run_control_wait(params) < 0)
            break;
        if (refill) {
            carve_window_refill(&window, params, options->verbose, offset, current->end);
            refill = false;
        }
        const uint64_t block_offset = offset;
        hold_look_ahead(&file, params->disk, list, current, offset, &window);
        const bool held = header_guard_holds(&file) || file_walk_holds(&file, window.previous, window.current, blocksize);
        if (!held)
            current = detect_start(params, &window, current, offset, &file, &new_file);
        // A walk that took the record there may still end its file before the block: the
        // block is then searched as the loop searches a block handed back.
        if (file.stat != nullptr && follow_file(&file, &window) && held) {
            current = detect_start(params, &window, current, offset, &file, &new_file);
            if (file.stat != nullptr)
                follow_file(&file, &window);
        }
        if (params->file_count >= BLOCKSIZE_SCAN_FILES)
            break;
        search_space_next_block(list, &current, &offset, blocksize);
        if (current == end)
            break;
        refill = carve_window_next(&window, block_offset, offset);
    }
    carve_window_free(&window);
    return 0;
}

uint32_t blocksize_guess(list_head_t *list, uint32_t sector_size, uint64_t *offset)
{
    if (list_is_empty(list)) {
        *offset = 0;
        return sector_size;
    }
    uint64_t candidate = BLOCKSIZE_MAX;
    *offset = search_space_first(list)->start % candidate;
    bool changed = true;
    while (changed) {
        changed = false;
        list_for_each(pos, list) {
            const alloc_data_t *r = list_entry(pos, alloc_data_t, link);
            if (r->stat != nullptr && r->start % candidate != *offset && candidate > sector_size) {
                candidate /= 2;
                *offset = r->start % candidate;
                changed = true;
            }
        }
    }
    return static_cast<uint32_t>(candidate);
}
