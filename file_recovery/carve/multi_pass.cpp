/*
 * Runs the carving passes one after another. run_passes resets the counters, builds the search
 * space when the list is empty and takes a starting status from the command text. It then loops,
 * sending each status to the block-offset guess, the FAT unformat, the brute-force search or the
 * sector loop. The session is saved after every pass. A pass that succeeds moves to the next
 * status and clears the resume offset and command cursor, while a stop or an output failure sets
 * STATUS_QUIT.
 */
#include "file_recovery/carve/multi_pass.h"

#include "file_recovery/carve/blocksize_detect.h"
#include "file_recovery/carve/carving_pass.h"
#include "file_recovery/carve/fat_unformat.h"
#include "file_recovery/carve/file_finish.h"
#include "file_recovery/carve/fragment_search.h"
#include "file_recovery/carve/scan_params.h"
#include "file_recovery/carve/search_space.h"
#include "file_recovery/carve/session_file.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/disk/log.h"
#include "file_recovery/disk/screen_buffer.h"
#include "file_recovery/partition/part_line.h"
#include "platform/path.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

// The status a command text names at its start; the cursor moves past the name.
static void status_from_command(scan_params_t *params)
{
    // The first name that prefixes the cursor wins, so order matters: with "status=ext2_on_bf",
    // the entry "status=ext2_on" placed first would match and leave "_bf" unread.
    static const struct {
        const char *name;
        uint32_t status;
    } names[] = {
        // Longer names before the names they begin with.
        {"status=unformat", STATUS_UNFORMAT},
        {"status=find_offset", STATUS_FIND_OFFSET},
        {"status=ext2_on_bf", STATUS_EXT2_ON_BF},
        {"status=ext2_on_save_everything", STATUS_EXT2_ON_SAVE_EVERYTHING},
        {"status=ext2_on", STATUS_EXT2_ON},
        {"status=ext2_off_bf", STATUS_EXT2_OFF_BF},
        {"status=ext2_off_save_everything", STATUS_EXT2_OFF_SAVE_EVERYTHING},
        {"status=ext2_off", STATUS_EXT2_OFF},
    };
    // A missing or empty command leaves the status the caller set (STATUS_FIND_OFFSET from
    // run_passes).
    char *cursor = params->command_cursor;
    if (cursor == nullptr || *cursor == '\0')
        return;
    // Leading commas are skipped and the cursor is stored past them even when no name matches.
    while (*cursor == ',')
        cursor++;
    params->command_cursor = cursor;
    for (const auto &n : names) {
        const size_t len = strlen(n.name);
        if (strncmp(cursor, n.name, len) == 0) {
            params->status = n.status;
            params->command_cursor = cursor + len;
            return;
        }
    }
}

// The first pass (block offset): the block size given, or one guessed from the data.
static void find_offset_pass(scan_params_t *params, const scan_options_t *options, list_head_t *list,
                             uint32_t given_blocksize)
{
    // Stays 0 when a block size is given but the search space is empty.
    uint64_t alignment = 0;
    if (given_blocksize == 0) {
        blocksize_scan(params, options, list);
        params->blocksize = blocksize_guess(list, params->disk->sector_size, &alignment);
    } else if (!list_is_empty(list)) {
        // With a given block size, the alignment is the first range's start modulo it. For
        // example, start 1536 with block size 1024 gives 512.
        alignment = search_space_first(list)->start % params->blocksize;
    }
    search_space_align(params->blocksize, list, alignment);
}

int run_passes(scan_params_t *params, const scan_options_t *options, list_head_t *list)
{
    const uint32_t sector_size = params->disk->sector_size;
    // Kept apart because the block-size guess and the unformat pass overwrite params->blocksize.
    const uint32_t given_blocksize = params->blocksize;
    params->file_count = 0;
    params->refused_count = 0;
    params->status = STATUS_FIND_OFFSET;
    params->start_time = static_cast<uint64_t>(time(nullptr));
    params->folder_number = 1;
    params->file_stats = register_enabled_formats(options->enable_list);
    // With no size given, the sector size serves until the first pass guesses one.
    if (params->blocksize == 0)
        params->blocksize = sector_size;
    if (list_is_empty(list))
        search_space_init(list, params->disk, params->partition);
    status_from_command(params);

    screen_buffer_reset();
    log_message(LOG_LEVEL_INFO, "\nAnalyse\n");
    log_partition_line(params->disk, params->partition);
    // The folder number actually made is kept, and every output of the run goes under it.
    params->folder_number =
        static_cast<uint32_t>(output_dir_make(params->output_folder, static_cast<int32_t>(params->folder_number)));
    params->pass = 0;
    int failure = 0;
    while (params->status < STATUS_QUIT) {
        log_message(LOG_LEVEL_INFO, "Pass %u (blocksize=%u) ", params->pass, params->blocksize);
        log_message(LOG_LEVEL_INFO, "%s\n", carve_status_name(params->status));
        int result = 0;
        switch (params->status) {
        case STATUS_FIND_OFFSET:
            find_offset_pass(params, options, list, given_blocksize);
            break;
        case STATUS_UNFORMAT:
            result = fat_unformat(params, options, list);
            // Unformat may change the block size, so it is put back to the given size, or to the
            // sector size when none was given.
            params->blocksize = given_blocksize != 0 ? given_blocksize : sector_size;
            break;
        case STATUS_EXT2_ON_BF:
        case STATUS_EXT2_OFF_BF:
            result = bruteforce_search(params, options, list);
            break;
        default:
            result = scan_sectors_multi(params, options, list);
            break;
        }
        // A stop in any long step ends the run here, the session left to resume.
        if (result == 0 && run_control_get(params) < 0)
            result = 1;
        // Saved after every pass, whatever its result, so a later run can resume here.
        session_save(list, params, options);
        if (result == 0) {
            carve_status_next(params, options);
            // The next pass starts at the start of its search space.
            params->offset.store(SCAN_OFFSET_UNSET);
            params->command_cursor = nullptr;
            // Once the statuses run out, nothing is left to resume, so the session file goes.
            if (params->status >= STATUS_QUIT)
                unlink(host_path(SESSION_FILE_NAME).c_str());
        } else {
            // A stop (1) keeps the run's return at 0, and any other nonzero result becomes the
            // return value.
            if (result == 1)
                session_save(list, params, options);
            else
                failure = result;
            params->status = STATUS_QUIT;
        }
        carve_pass_log_end(params, list);
        // Counts every loop turn, the last one included, so it matches the "Pass %u" lines logged.
        params->pass++;
    }
    carve_pass_release(params, options, list);
    return failure;
}
