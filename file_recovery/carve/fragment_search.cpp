#include "file_recovery/carve/fragment_search.h"

#include "file_recovery/carve/carve_window.h"
#include "file_recovery/carve/carving_pass.h"
#include "file_recovery/carve/file_finish.h"
#include "file_recovery/carve/hold_look_ahead.h"
#include "file_recovery/carve/multi_pass.h"
#include "file_recovery/carve/scan_params.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/disk/alloc.h"
#include "file_recovery/disk/log.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

// Deepest fragment recursion: each level is one more foreign run inside the file.
#define BF_MAX_DEPTH 5

static bool bf_stopped(const scan_params_t *params)
{
    return run_control_wait(params) < 0;
}

// Adds the block at the position to the file: two_blocks holds the previous block,
// then the new one (read here unless source is given). Returns the block check's
// result, or -1 after a failed write.
static int bf_take_block(carved_file_t *file, scan_params_t *params, list_head_t *list, alloc_data_t **current,
                         uint64_t *offset, uint8_t *two_blocks, const uint8_t *source)
{
    const uint32_t bs = params->blocksize;
    if (source != nullptr)
        memcpy(two_blocks + bs, source, bs);
    else
        disk_read_or_zeros(params->disk, two_blocks + bs, bs, *offset);
    file_block_add(file, list, current, offset, bs, 1);
    int check = file->block_check != nullptr ? file->block_check(two_blocks, 2 * bs, file) : DC_CONTINUE;
    // Data that can't belong to the file: the error is known to lie in this block.
    if (check == DC_ERROR && file->offset_error == 0)
        file->offset_error = file->size;
    if (file->handle != nullptr && fwrite(two_blocks + bs, 1, bs, file->handle) != bs) {
        log_message(LOG_LEVEL_FATAL, "Cannot write to file %s: %s\n", file->name, strerror(errno));
        params->refused_count++;
        return -1;
    }
    file->size += bs;
    memcpy(two_blocks, two_blocks + bs, bs);
    return check;
}

// Advances over n blocks without taking them; false when the search space ends.
static bool bf_skip(list_head_t *list, alloc_data_t **current, uint64_t *offset, uint64_t n, uint32_t bs)
{
    for (uint64_t i = 0; i < n; i++) {
        if (&(*current)->link == list)
            return false;
        search_space_next_block(list, current, offset, bs);
    }
    return &(*current)->link != list;
}

// Trims the file to its size and puts the position right after its last block.
static void bf_trim(carved_file_t *file, list_head_t *list, uint32_t blocksize, alloc_data_t **current,
                    uint64_t *offset)
{
    file_blocks_trim_to_size(file, list, blocksize);
    list_head_t *head = &file->location.link;
    const uint64_t last = head->prev != head ? list_entry(head->prev, file_block_t, link)->end : file->location.start;
    list_head_t *pos = list->next;
    while (pos != list && list_entry(pos, alloc_data_t, link)->start <= last)
        pos = pos->next;
    *current = list_entry(pos, alloc_data_t, link);
    *offset = pos != list ? (*current)->start : 0;
    if (file->handle != nullptr)
        fseeko(file->handle, static_cast<off_t>(file->size), SEEK_SET);
}

void file_blocks_trim_rewind(carved_file_t *file, list_head_t *list, uint32_t blocksize, alloc_data_t **current,
                             uint64_t *offset, uint8_t *two_blocks, const carved_file_t *started)
{
    bf_trim(file, list, blocksize, current, offset);
    if (file->offset_ok > file->size)
        file->offset_ok = file->size;
    if (file->offset_error > file->size)
        file->offset_error = 0;
    file->expected_size = 0;
    file->inside_end = 0;
    file->record_check = nullptr;
    // Trials map the file's offsets onto other blocks: what a look-ahead read is gone.
    file->hold_seen = 0;
    file->hold_taken = 0;
    if (started != nullptr) {
        // The replay starts where the header check left the format: its stage, what it
        // announced and its own state, not what the run that failed made of them.
        file->block_check = started->block_check;
        file->final_check = started->final_check;
        file->expected_size = started->expected_size;
        file->inside_end = started->inside_end;
        file->record_check = started->record_check;
        file->flags = started->flags;
        memcpy(file->module_state, started->module_state, sizeof(file->module_state));
    }
    if (file->handle == nullptr)
        return;
    if (file->block_check != nullptr) {
        // The check's own state is rebuilt from the bytes the file keeps.
        const uint64_t size = file->size;
        memset(two_blocks, 0, blocksize);
        file->size = 0;
        for (uint64_t at = 0; at < size; at += blocksize) {
            size_t got = 0;
            if (fseeko(file->handle, static_cast<off_t>(at), SEEK_SET) == 0)
                got = fread(two_blocks + blocksize, 1, blocksize, file->handle);
            if (got < blocksize)
                memset(two_blocks + blocksize + got, 0, blocksize - got);
            file->block_check(two_blocks, 2 * blocksize, file);
            file->size += blocksize;
            memcpy(two_blocks, two_blocks + blocksize, blocksize);
        }
        file->size = size;
    }
    fseeko(file->handle, static_cast<off_t>(file->size), SEEK_SET);
}

int bruteforce_recheck_file(carved_file_t *file, scan_params_t *params, list_head_t *list, int phase,
                            uint64_t start_offset, alloc_data_t **current, uint64_t *offset, uint8_t *two_blocks,
                            uint8_t *)
{
    const uint32_t bs = params->blocksize;
    const uint64_t max_size = file->stat->descriptor->max_size;
    uint64_t previous_error = start_offset;
    file->offset_error = 0;
    for (;;) {
        if (file->handle != nullptr && fseeko(file->handle, static_cast<off_t>(file->size), SEEK_SET) != 0)
            return BF_NEXT;
        const uint64_t limit = file->block_check != nullptr ? 1000 : 100;
        uint64_t added = 0;
        int check = DC_CONTINUE;
        while (&(*current)->link != list && check == DC_CONTINUE && added < limit &&
               (max_size == 0 || file->size < max_size)) {
            if (bf_stopped(params))
                return BF_STOP;
            // Another file's start, or in the second phase any range's start, is no
            // part of this one.
            if (*offset == (*current)->start && (phase == 1 || (*current)->stat != nullptr)) {
                search_space_next_block(list, current, offset, bs);
                continue;
            }
            check = bf_take_block(file, params, list, current, offset, two_blocks, nullptr);
            // The output stays open: whoever ends the file removes it.
            if (check < 0)
                return BF_WRITE_FAIL;
            added++;
        }
        // The final check over what is written; the block check's end and errors stand.
        const uint64_t size = file->size;
        carved_file_t probe;
        carved_file_copy(&probe, file);
        // Skipped blocks lie inside it: its format may judge its content too.
        probe.flags = 1 | CARVED_FILE_FLAG_TRIAL;
        probe.offset_ok = 0;
        if (probe.final_check != nullptr) {
            if (probe.handle != nullptr)
                fflush(probe.handle);
            probe.final_check(&probe);
        }
        uint64_t error = file->offset_error;
        if (error == 0 && probe.size == 0)
            error = probe.offset_error != 0 ? probe.offset_error : size;
        // Kept only where the format itself ends the file: its walk stopped it, or,
        // following no blocks, its final check found the end. A walk that ran into the
        // trial's block limit, the end of the search space or the maximum size found no
        // end: the file goes wrong where its data ran out.
        const bool ended = file->block_check != nullptr ? check == DC_STOP : probe.final_check != nullptr;
        if (error == 0 && !ended)
            error = size;
        if (error == 0) {
            carved_file_close_bf(file, params, list);
            return BF_OK;
        }
        file->offset_error = error;
        // The check found its error further on: more data may carry it past it.
        if (added > 0 && check == DC_CONTINUE && error >= previous_error + added * bs / 2 &&
            &(*current)->link != list) {
            previous_error = error;
            file->offset_error = 0;
            continue;
        }
        if (error < start_offset + 2ull * bs)
            return BF_NEXT;
        return BF_DEEPER;
    }
}

// The record as it was before a trial, less its links, block list and output.
static void bf_restore(carved_file_t *file, const carved_file_t *saved)
{
    list_head_t link = file->link;
    file_block_t location = file->location;
    FILE *handle = file->handle;
    unfinished_output_t *unfinished = file->unfinished;
    carved_file_copy(file, saved);
    file->link = link;
    file->location = location;
    file->handle = handle;
    file->unfinished = unfinished;
}

int sorvane_bf_frag_fast(scan_params_t *params, carved_file_t *file, list_head_t *list, alloc_data_t *first_range,
                         int phase, alloc_data_t **current, uint64_t *offset, uint8_t *two_blocks, uint8_t *block,
                         int depth, const carved_file_t *started)
{
    const uint32_t bs = params->blocksize;
    const uint64_t skip = file->extra / bs;
    log_message(LOG_LEVEL_INFO,
                "sorvane_bf_frag_fast %s, original_offset_ok=%llu, original_offset_error=%llu, blocs_to_skip=%llu, "
                "extra=%llu\n",
                file->name, static_cast<unsigned long long>(file->offset_ok),
                static_cast<unsigned long long>(file->offset_error), static_cast<unsigned long long>(skip),
                static_cast<unsigned long long>(file->extra));
    file->extra = 0;
    if (skip == 0)
        return BF_NEXT;
    const uint64_t ok = file->offset_ok / bs * bs;
    const uint64_t error = file->offset_error;
    const uint64_t between = error > ok ? (error - ok) / bs : 0;
    carved_file_t saved;
    carved_file_copy(&saved, file);
    for (uint64_t i = 0; i < skip; i++) {
        if (bf_stopped(params))
            return BF_STOP;
        bf_restore(file, &saved);
        file->size = ok;
        file_blocks_trim_rewind(file, list, bs, current, offset, two_blocks, started);
        // A foreign run longer than what is left of the search space ends the trial.
        if (!bf_skip(list, current, offset, i, bs))
            return BF_NEXT;
        if (file->handle != nullptr)
            fseeko(file->handle, static_cast<off_t>(file->size), SEEK_SET);
        for (uint64_t k = 0; k < between && &(*current)->link != list; k++)
            if (bf_take_block(file, params, list, current, offset, two_blocks, nullptr) < 0)
                return BF_WRITE_FAIL;
        if (!bf_skip(list, current, offset, skip - i, bs))
            return BF_NEXT;
        int r = bruteforce_recheck_file(file, params, list, phase, error, current, offset, two_blocks, block);
        if (r == BF_DEEPER) {
            if (depth >= BF_MAX_DEPTH)
                return BF_NEXT;
            r = sorvane_bf_frag(params, file, list, first_range, phase, current, offset, two_blocks, block, depth + 1,
                                started);
        }
        if (r <= BF_WRITE_FAIL)
            return r;
        if (r == BF_GIVE_UP || r == BF_BEFORE)
            return BF_NEXT;
    }
    return BF_NEXT;
}

int sorvane_bf_frag(scan_params_t *params, carved_file_t *file, list_head_t *list, alloc_data_t *first_range,
                    int phase, alloc_data_t **current, uint64_t *offset, uint8_t *two_blocks, uint8_t *block,
                    int depth, const carved_file_t *started)
{
    const uint32_t bs = params->blocksize;
    if (file->extra != 0 && file->offset_ok != 0 && file->offset_ok / bs < file->offset_error / bs) {
        carved_file_t before;
        carved_file_copy(&before, file);
        before.extra = 0;
        int r = sorvane_bf_frag_fast(params, file, list, first_range, phase, current, offset, two_blocks, block,
                                     depth, started);
        if (r != BF_NEXT)
            return r;
        // The block-by-block search starts from where the fast trials started.
        bf_restore(file, &before);
    }
    const uint64_t original_ok = file->offset_ok;
    const uint64_t original_error = file->offset_error;
    log_message(LOG_LEVEL_INFO,
                "sorvane_bf_frag %s, original_offset_ok=%llu, original_offset_error=%llu, blocs_to_skip=%llu\n",
                file->name, static_cast<unsigned long long>(original_ok),
                static_cast<unsigned long long>(original_error), static_cast<unsigned long long>(file->extra));
    for (uint64_t f = original_error / bs * bs; f >= bs; f -= bs) {
        if (original_error - f >= 3072 && original_error - f >= 2ull * bs)
            break;
        file->saved_offset = f;
        file->size = f;
        file->saved_status = 0;
        file_blocks_trim_rewind(file, list, bs, current, offset, two_blocks, started);
        file->offset_error = 0;
        // Each trial starts from this record and previous block; its check state
        // was rebuilt once above, so trials only trim back to f.
        carved_file_t saved;
        carved_file_copy(&saved, file);
        memcpy(two_blocks + 2ull * bs, two_blocks, bs);
        uint64_t last_error = 0;
        for (int i = -2; i < 5000; i++) {
            const int trials = i + 2;
            if (last_error != 0 && last_error < f) {
                if ((phase == 0 && trials >= 16) || (phase == 2 && trials >= 10))
                    break;
            }
            if (phase == 1 && last_error != 0 && last_error + bs < f && trials >= 100)
                break;
            if (bf_stopped(params))
                return BF_STOP;
            bf_restore(file, &saved);
            bf_trim(file, list, bs, current, offset);
            memcpy(two_blocks, two_blocks + 2ull * bs, bs);
            if (i > 0 && !bf_skip(list, current, offset, static_cast<uint64_t>(i), bs))
                return BF_NEXT;
            int r = bruteforce_recheck_file(file, params, list, phase, f, current, offset, two_blocks, block);
            last_error = file->offset_error;
            if (r == BF_DEEPER) {
                if (depth >= BF_MAX_DEPTH)
                    return BF_NEXT;
                r = sorvane_bf_frag(params, file, list, first_range, phase, current, offset, two_blocks, block,
                                    depth + 1, started);
                if (r == BF_NEXT || r == BF_BEFORE)
                    return BF_NEXT;
            }
            if (r <= BF_WRITE_FAIL)
                return r;
            if (r == BF_GIVE_UP)
                return BF_NEXT;
        }
        if (last_error != 0 && last_error < f)
            return BF_BEFORE;
    }
    return BF_NEXT;
}

// Drops what a search left of a file that was not kept: its blocks go back (its
// start keeps the format's mark), its output is deleted (a trial the destination
// refused part way would leave a prefix that passes for the file).
static void bf_drop(carved_file_t *file, list_head_t *list)
{
    if (file->handle != nullptr)
        carved_file_discard_output(file);
    if (file->stat != nullptr && !list_is_empty(&file->location.link))
        file_blocks_release(file, list);
    else
        file_blocks_free(file);
    carved_file_reset(file);
}

// Searches fragments of a file that failed at a known error and finishes it; started
// is the file as its header check left it (null: unknown).
static int bf_fragments(carved_file_t *file, scan_params_t *params, list_head_t *list, int phase,
                        alloc_data_t **current, uint64_t *offset, uint8_t *two_blocks, const carved_file_t *started)
{
    const uint32_t bs = params->blocksize;
    const uint64_t error = file->offset_error;
    file->size = error / bs * bs;
    file_blocks_trim_rewind(file, list, bs, current, offset, two_blocks, started);
    file->offset_error = error;
    return sorvane_bf_frag(params, file, list, search_space_first(list), phase, current, offset, two_blocks,
                           nullptr, 0, started);
}

int bruteforce_one_file(carved_file_t *file, scan_params_t *params, list_head_t *list, int phase)
{
    const uint32_t bs = params->blocksize;
    auto *two_blocks = static_cast<uint8_t *>(zalloc_or_die(3ull * bs));
    alloc_data_t *current = search_space_first(list);
    uint64_t offset = 0;
    int r = file->offset_error != 0 ? bf_fragments(file, params, list, phase, &current, &offset, two_blocks, nullptr)
                                    : BF_NEXT;
    free(two_blocks);
    if (r == BF_OK && file->stat != nullptr && file->handle == nullptr) {
        file_blocks_free(file);
        carved_file_reset(file);
        return 0;
    }
    bf_drop(file, list);
    return r == BF_STOP || r == BF_CREATE_FAIL || r == BF_WRITE_FAIL ? r : 0;
}

// Follows the file that starts at the range's start as the sector loop would, block
// by block until its checks end it. Returns 0, or BF_STOP, BF_CREATE_FAIL, BF_WRITE_FAIL.
static int bf_follow(carved_file_t *file, scan_params_t *params, const scan_options_t *options, list_head_t *list,
                     alloc_data_t **current, uint64_t *offset, uint8_t *two_blocks)
{
    const uint32_t bs = params->blocksize;
    if (file->stat->descriptor->recover == 1 && carved_file_open_output(file, params) != 0)
        return BF_CREATE_FAIL;
    carve_window_t window;
    carve_window_init(&window, bs);
    static thread_local carved_file_t scratch;
    scratch.blocksize = bs;
    memset(two_blocks, 0, bs);
    const uint64_t max_size = file->stat->descriptor->max_size;
    int result = 0;
    bool refill = true;
    while (&(*current)->link != list) {
        if (bf_stopped(params)) {
            result = BF_STOP;
            break;
        }
        if (refill)
            carve_window_refill(&window, params, options->verbose, *offset, (*current)->end);
        const uint64_t block_offset = *offset;
        hold_look_ahead(file, params->disk, list, *current, *offset, &window);
        if (file->size > 0 && !header_guard_holds(file) &&
            !file_walk_holds(file, two_blocks, window.current, bs)) {
            scratch.location.start = block_offset;
            const signature_t *s = signature_index_find(window.current, window.check_size, 0, file, &scratch);
            if (s != nullptr && s->stat != nullptr && s->stat->descriptor != nullptr) {
                if (options->verbose > 0)
                    log_message(LOG_LEVEL_DEVICE, "New file found => stop the recovery of current file\n");
                break;
            }
        }
        const int check = bf_take_block(file, params, list, current, offset, two_blocks, window.current);
        if (check < 0) {
            result = BF_WRITE_FAIL;
            break;
        }
        if (check == DC_ERROR)
            file->size = 0;
        if (check != DC_CONTINUE)
            break;
        if (max_size != 0 && file->size >= max_size) {
            log_message(LOG_LEVEL_DEVICE, "File should not be bigger than %llu, stop adding data\n",
                        static_cast<unsigned long long>(max_size));
            break;
        }
        refill = carve_window_next(&window, block_offset, *offset);
    }
    carve_window_free(&window);
    return result;
}

// Visits one range: a file recognised at its start is followed, finished, and when
// it failed at a known place its fragments are searched.
static int bf_visit(alloc_data_t *range, scan_params_t *params, const scan_options_t *options, list_head_t *list,
                    int phase, uint8_t *two_blocks, uint8_t *head, uint64_t *followed_end)
{
    const uint32_t bs = params->blocksize;
    const uint32_t check_size = bs > 65536 ? bs : 65536;
    carved_file_t file{};
    carved_file_reset(&file);
    file.blocksize = bs;
    static thread_local carved_file_t none;
    carved_file_reset(&none);
    // The header checks' bytes at the range's start, and the window's zeroed tail.
    disk_read_or_zeros(params->disk, head, check_size, range->start);
    file.location.start = range->start;
    const signature_t *s = signature_index_find(head, check_size, 0, &none, &file);
    if (s == nullptr || s->stat == nullptr || s->stat->descriptor == nullptr)
        return 0;
    file.stat = s->stat;
    file.location.start = range->start;
    list_init(&file.location.link);
    carved_file_set_name(&file, params);
    if (options->verbose > 0)
        log_message(LOG_LEVEL_INFO, "%s header found at sector %llu\n", file.name,
                    static_cast<unsigned long long>((range->start - params->partition->part_offset) /
                                                    params->disk->sector_size));
    alloc_data_t *current = range;
    uint64_t offset = range->start;
    carved_file_t started;
    carved_file_copy(&started, &file);
    int result = bf_follow(&file, params, options, list, &current, &offset, two_blocks);
    *followed_end = offset;
    if (result == 0) {
        const int closed = carved_file_close_bf(&file, params, list);
        if (closed == -1)
            result = bf_fragments(&file, params, list, phase, &current, &offset, two_blocks, &started);
        if (result == BF_STOP || result == BF_CREATE_FAIL || result == BF_WRITE_FAIL) {
            // kept as the result
        } else {
            result = 0;
        }
    }
    if (file.stat != nullptr && file.handle == nullptr && file.size != 0 && list_is_empty(&file.location.link)) {
        carved_file_reset(&file);
        return result;
    }
    bf_drop(&file, list);
    return result;
}

int bruteforce_search(scan_params_t *params, const scan_options_t *options, list_head_t *list)
{
    const uint32_t bs = params->blocksize;
    const uint32_t read_size = bs + (CARVE_READ_SIZE > 65536u ? CARVE_READ_SIZE : 65536u) + CARVE_WINDOW_TAIL;
    // Two blocks for the checks, and a third where a trial's starting block is kept.
    auto *two_blocks = static_cast<uint8_t *>(zalloc_or_die(3ull * bs));
    // Header checks may look at the block before theirs: zeros, as after a restart.
    auto *head = static_cast<uint8_t *>(zalloc_or_die(bs + read_size));
    int result = 0;
    for (int phase = 0; phase < 2 && result == 0; phase++) {
        const uint32_t files_before = params->file_count;
        list_head_t *pos = list->prev;
        while (pos != list) {
            if (bf_stopped(params)) {
                result = BF_STOP;
                break;
            }
            alloc_data_t *range = list_entry(pos, alloc_data_t, link);
            if (options->verbose > 0)
                search_space_summary(list, range, params->disk->sector_size, 0, options->verbose);
            list_head_t *before = pos->prev;
            const uint32_t count = params->file_count;
            uint64_t followed_end = 0;
            result = bf_visit(range, params, options, list, phase, two_blocks, head + bs, &followed_end);
            if (result != 0)
                break;
            pos = before;
            if (params->file_count == count)
                continue;
            // A saved file that ran past the start of a marked range (a file start that
            // failed earlier) may have freed it: that start is tried again.
            list_head_t *marked = list->next;
            while (marked != list && (list_entry(marked, alloc_data_t, link)->stat == nullptr ||
                                      list_entry(marked, alloc_data_t, link)->start <= followed_end))
                marked = marked->next;
            if (marked == list || file_blocks_last_end <= list_entry(marked, alloc_data_t, link)->start)
                continue;
            for (list_head_t *p = before; p != list; p = p->next)
                if (list_entry(p, alloc_data_t, link)->stat != nullptr) {
                    pos = p;
                    break;
                }
        }
        log_message(LOG_LEVEL_INFO, "phase=%d +%u\n", phase, params->file_count - files_before);
    }
    free(head);
    free(two_blocks);
    return result;
}
