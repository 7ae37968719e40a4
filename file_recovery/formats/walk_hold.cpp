// The trial that tells whether a walk takes the record on a block's first byte: the
// format's own block check, run on a copy of the record, so the hold and the walk that
// follows never disagree about where the file's records lie.
#include "file_recovery/formats/block_window.h"

#include <cstring>
#include <vector>

const uint8_t *walk_trial_window(const uint8_t *previous, const uint8_t *block, uint32_t blocksize)
{
    // Per thread: the pass, the detection and the fragment search may run at once.
    static thread_local std::vector<uint8_t> window;
    window.resize(2 * uint64_t{blocksize});
    memcpy(window.data(), previous, blocksize);
    memcpy(window.data() + blocksize, block, blocksize);
    return window.data();
}

bool walk_trial_takes(const uint8_t *previous, const uint8_t *block, uint32_t blocksize, const carved_file_t *file)
{
    if (file->block_check == nullptr || blocksize == 0)
        return false;
    static thread_local carved_file_t trial;
    carved_file_copy(&trial, file);
    const int r = trial.block_check(walk_trial_window(previous, block, blocksize), 2 * blocksize, &trial);
    // Past the record the walk holds on, or knows the file's end lies beyond the block's
    // first byte (in it, or ahead).
    const bool end_past = trial.expected_size > file->size;
    if (r == DC_CONTINUE)
        return trial.inside_end > file->size || (trial.block_check == block_check_expected_size && end_past);
    return r == DC_STOP && end_past;
}
