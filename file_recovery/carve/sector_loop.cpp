#include "file_recovery/carve/carve_road.h"
#include "file_recovery/carve/carve_window.h"
#include "file_recovery/carve/carving_pass.h"
#include "file_recovery/carve/file_finish.h"
#include "file_recovery/carve/found_file_list.h"
#include "file_recovery/carve/hold_look_ahead.h"
#include "file_recovery/carve/scan_params.h"
#include "file_recovery/carve/search_space.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/disk/log.h"
#include "file_recovery/partition/part_predicates.h"

#include <ctime>

// FAT keeps file sizes in 32 bits: no file there reaches 2 GiB.
#define FAT_FILE_SIZE_LIMIT 0x7FFFFFFFull

static void scan_file_dropped(carved_file_t *file, scan_params_t *, list_head_t *)
{
    // Never published: a stopped scan shows no file cut short by the stop.
    file_blocks_free(file);
    carved_file_reset(file);
}

const carve_road_t carve_road_scan = {
    nullptr, nullptr, [](const carved_file_t *file) { found_file_append(file); }, nullptr, scan_file_dropped,
};

// The file in progress has ended: the road sees it, then it is finished. Returns
// carved_file_close's result.
static int file_ended(carved_file_t *file, scan_params_t *params, const scan_options_t *options, list_head_t *list,
                      alloc_data_t *current, const carve_road_t *road)
{
    if (road->file_ended != nullptr)
        road->file_ended(file);
    int finished = carved_file_close(file, params, options->paranoid, list);
    if (options->lowmem)
        search_space_trim(list, current);
    return finished;
}

// Adds the block at the position to the file in progress and follows the file's
// format. Returns the finishing result when the file ended with this block, else 0;
// *failed is set when the road could not take the block, *again when the file ended
// before the block and gave it back: the position is on it again.
static int follow_file(carved_file_t *file, scan_params_t *params, const scan_options_t *options, list_head_t *list,
                       const carve_window_t *window, alloc_data_t **current, uint64_t *offset, bool fat_partition,
                       const carve_road_t *road, bool *failed, bool *again)
{
    const uint32_t blocksize = params->blocksize;
    const int taken = road->block_taken != nullptr ? road->block_taken(file, params, window->current, *offset)
                                                   : CARVE_BLOCK_DATA;
    if (taken == CARVE_BLOCK_FAIL) {
        *failed = true;
        return 0;
    }
    const uint64_t file_start = file->location.start;
    const uint64_t block_offset = *offset;
    file_block_add(file, list, current, offset, blocksize, taken == CARVE_BLOCK_SKIPPED ? 0 : 1);
    if (taken == CARVE_BLOCK_SKIPPED)
        return 0;
    bool handed_back = false;
    if (taken == CARVE_BLOCK_DATA) {
        int check =
            file->block_check != nullptr ? file->block_check(window->previous, 2 * blocksize, file) : DC_CONTINUE;
        // A check that could tell the end only from this block's bytes may put it before
        // the block: the block holds none of the file, and goes back to be searched for
        // the next file's header.
        handed_back = block_handed_back(file, check);
        if (!handed_back)
            file->size += blocksize;
        const uint64_t max_size = file->stat->descriptor->max_size;
        if (check == DC_STOP) {
            if (options->verbose > 1)
                log_message(LOG_LEVEL_TRACE, "EOF found\n");
        } else if (check == DC_ERROR) {
            file->size = 0;
        } else if ((max_size != 0 && file->size >= max_size) ||
                   (fat_partition && file->size + blocksize >= FAT_FILE_SIZE_LIMIT)) {
            log_message(LOG_LEVEL_DEVICE, "File should not be bigger than %llu, stop adding data\n",
                        static_cast<unsigned long long>(max_size));
        } else {
            return 0;
        }
    }
    int finished = file_ended(file, params, options, list, *current, road);
    if (road->file_closed != nullptr)
        road->file_closed(finished, file_start, list, current, offset);
    if (handed_back) {
        search_space_back_to(list, current, offset, block_offset);
        *again = *offset == block_offset;
    }
    return finished;
}

int scan_sectors(scan_params_t *params, const scan_options_t *options)
{
    scan_sectors_road(params, options, &carve_road_scan, &list_search_space);
    return 0;
}

int scan_sectors_road(scan_params_t *params, const scan_options_t *options, const carve_road_t *road,
                      list_head_t *list)
{
    const alloc_data_t *const end = search_space_end(list);
    const uint32_t blocksize = params->blocksize;
    const bool fat_partition = is_fat(params->partition) != 0;
    carve_window_t window;
    carve_window_init(&window, blocksize);
    carved_file_t file{};
    carved_file_reset(&file);
    file.blocksize = blocksize;

    alloc_data_t *current = search_space_first(list);
    uint64_t offset = search_space_resume_point(params, &current, list);
    if (options->verbose > 0)
        search_space_summary(list, current, params->disk->sector_size, 0, options->verbose);

    time_t published = 0;
    bool refill = true;
    int result = CARVE_LOOP_DONE;
    while (current != end) {
        // Before every block, whatever is in progress: a stop ends the loop here.
        if (run_control_wait(params) < 0) {
            log_message(LOG_LEVEL_INFO, "Sorvane has been stopped\n");
            params->offset.store(offset);
            result = CARVE_LOOP_STOPPED;
            break;
        }
        if (refill) {
            carve_window_refill(&window, params, options->verbose, offset, current->end);
            refill = false;
            const time_t now = time(nullptr);
            if (now > published) {
                params->offset.store(offset);
                published = now;
            }
        }
        const uint64_t block_offset = offset;
        const alloc_data_t *const block_range = current;
        int finished = 0;
        hold_look_ahead(&file, params->disk, list, current, offset, &window);
        search_headers_road(&file, params, options, window.current, &finished, offset, road, list);
        if (file.stat != nullptr && list_is_empty(&file.location.link) && road->file_started != nullptr &&
            road->file_started(&file, params) != 0) {
            result = CARVE_LOOP_FAILED;
            break;
        }
        if (file.stat != nullptr) {
            bool failed = false;
            bool again = false;
            finished = follow_file(&file, params, options, list, &window, &current, &offset, fat_partition, road,
                                   &failed, &again);
            if (failed) {
                result = CARVE_LOOP_FAILED;
                break;
            }
            // The block went back: it is searched as any other, the window as it stands
            // (its previous block is the real one).
            if (again)
                continue;
        }
        if (offset == block_offset && current == block_range) {
            if (finished != 0) {
                // A file ended and gave blocks back before this block was taken: the
                // block is examined again from a fresh window.
                carve_window_forget_previous(&window);
                refill = true;
                continue;
            }
            search_space_next_block(list, &current, &offset, blocksize);
        }
        if (current == end)
            break;
        // A new file installed in this block keeps the real previous block: its block
        // checks see the data that precedes them, not zeros.
        refill = carve_window_next(&window, block_offset, offset);
        // A road that stepped back reads blocks again: their previous block is unknown.
        if (offset <= block_offset)
            carve_window_forget_previous(&window);
    }
    if (file.stat != nullptr) {
        if (result != CARVE_LOOP_DONE) {
            road->file_dropped(&file, params, list);
        } else {
            // The search space ended with the file: it reached the end of its data.
            file_ended(&file, params, options, list, search_space_end(list), road);
        }
    }
    carve_window_free(&window);
    return result;
}
