// The trial that tells whether a walk takes the record it waits for: the format's own
// block check, run on a copy of the record over the blocks that hold the record, so the
// hold and the walk that follows never disagree about where the file's records lie.
#include "file_recovery/formats/block_window.h"

#include <cstring>
#include <vector>

const uint8_t *walk_trial_window(const uint8_t *previous, const uint8_t *block, uint32_t blocksize)
{
    if (block == previous + blocksize)
        return previous; // side by side already
    // Per thread: the pass, the detection and the fragment search may run at once.
    static thread_local std::vector<uint8_t> window;
    window.resize(2 * uint64_t{blocksize});
    memcpy(window.data(), previous, blocksize);
    memcpy(window.data() + blocksize, block, blocksize);
    return window.data();
}

int walk_trial_run(const uint8_t *previous, const uint8_t *block, uint32_t blocksize, const carved_file_t *file,
                   carved_file_t *trial)
{
    carved_file_copy(trial, file);
    return trial->block_check(walk_trial_window(previous, block, blocksize), 2 * blocksize, trial);
}

bool walk_trial_took(const carved_file_t *trial, int result, uint64_t record)
{
    if (result == DC_ERROR)
        return false;
    // Past the record it waited for the walk holds on to the next, or it knows the file's
    // end lies past the record's start (in the window, or ahead).
    if (trial->inside_end > record)
        return true;
    const bool ended = result == DC_STOP || trial->block_check == block_check_expected_size;
    return ended && trial->expected_size > record;
}

bool walk_trial_takes(const uint8_t *previous, const uint8_t *block, uint32_t blocksize, const carved_file_t *file)
{
    if (file->block_check == nullptr || blocksize == 0)
        return false;
    static thread_local carved_file_t trial;
    const int r = walk_trial_run(previous, block, blocksize, file, &trial);
    return walk_trial_took(&trial, r, file->inside_end);
}
