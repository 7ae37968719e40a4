/*
 * Owns the carving window's one buffer: a slot for the previous block, the current block with
 * read-ahead after it, and a zeroed tail. A refill reads from the disk into the current position.
 * Moving on only shifts the pointers while the next block's bytes are already there; otherwise the
 * handled block is kept at the start for the next refill.
 */
#include "file_recovery/carve/carve_window.h"

#include "file_recovery/carve/scan_params.h"
#include "file_recovery/disk/alloc.h"
#include "file_recovery/disk/log.h"

#include <cstdlib>
#include <cstring>

void carve_window_init(carve_window_t *window, uint32_t blocksize)
{
    window->blocksize = blocksize;
    // A header check may read 64 KiB, or a whole block when blocks are larger.
    window->check_size = blocksize > 65536 ? blocksize : 65536;
    // 512 KiB reads; blocks larger than that (exFAT clusters reach 32 MiB) read a block
    // and its header bytes at once, so a refill always covers at least two blocks.
    const uint64_t wanted = static_cast<uint64_t>(blocksize) + window->check_size;
    // A 4 KiB block wants 69632 bytes, so reads stay 512 KiB; a 32 MiB block wants 64 MiB in one
    // read.
    window->read_size = wanted > CARVE_READ_SIZE ? static_cast<uint32_t>(wanted) : CARVE_READ_SIZE;
    // The buffer comes zeroed, and reads never reach past read_size bytes from the current block,
    // so the tail stays zero.
    const size_t size = static_cast<size_t>(blocksize) + window->read_size + CARVE_WINDOW_TAIL;
    window->buffer = static_cast<uint8_t *>(zalloc_or_die(size));
    window->previous = window->buffer;
    window->current = window->buffer + blocksize;
    window->data_end = window->current;
}

void carve_window_free(carve_window_t *window)
{
    free(window->buffer);
    window->buffer = nullptr;
}

void carve_window_refill(carve_window_t *window, const scan_params_t *params, int32_t verbose, uint64_t offset,
                         uint64_t range_end)
{
    if (verbose > 1) {
        const uint32_t sector_size = params->disk->sector_size;
        log_message(LOG_LEVEL_DEVICE, "Reading sector %10llu/%llu\n",
                    static_cast<unsigned long long>((offset - params->partition->part_offset) / sector_size),
                    static_cast<unsigned long long>((params->partition->part_size - 1) / sector_size));
    }
    window->previous = window->buffer;
    window->current = window->buffer + window->blocksize;
    // The range's last block needs check_size bytes from its start; nothing further.
    uint64_t left = range_end >= offset ? range_end - offset + 1 : 0;
    if (left < window->blocksize)
        left = window->blocksize;
    // For offset 0, range end 8191, 4 KiB blocks and a 64 KiB check size, 4096 + 65536 = 69632
    // bytes are read.
    const uint64_t need = left - window->blocksize + window->check_size;
    const uint32_t count = need < window->read_size ? static_cast<uint32_t>(need) : window->read_size;
    disk_read_or_zeros(params->disk, window->current, count, offset);
    window->data_end = window->current + count;
}

bool carve_window_next(carve_window_t *window, uint64_t block_offset, uint64_t offset)
{
    window->previous += window->blocksize;
    window->current += window->blocksize;
    // The next block must follow on the disk and have its full check bytes already read.
    if (offset == block_offset + window->blocksize && window->current + window->check_size <= window->data_end)
        return false;
    // previous now points at the block just handled; copying it to the buffer start makes it the
    // previous block once the refill resets the pointers.
    memcpy(window->buffer, window->previous, window->blocksize);
    return true;
}

void carve_window_forget_previous(carve_window_t *window)
{
    // Only the previous-block slot is cleared.
    memset(window->buffer, 0, window->blocksize);
}
