#pragma once
// The window through which the sector loop and the block-size detection see the disk:
// the previous block, then the current block followed by at least the bytes a header
// check may read, then a zeroed tail that no read ever fills, so a check that reads a
// little too far still stays inside the buffer and sees zeros.
#include <cstdint>

#include "file_recovery/disk/disk.h"

#define CARVE_READ_SIZE 524288u
#define CARVE_WINDOW_TAIL 8192u

struct carve_window_t {
    uint8_t *buffer;
    uint32_t blocksize;
    uint32_t check_size; // bytes a header check may read from a block start
    uint32_t read_size;  // the largest single read
    uint8_t *previous;   // the block handled before the current one
    uint8_t *current;
    const uint8_t *data_end; // end of the bytes the last refill read
};

void carve_window_init(carve_window_t *window, uint32_t blocksize);
void carve_window_free(carve_window_t *window);

// Reads from offset into the current-block position, after which the previous block
// is whatever the window start holds. range_end is the last byte of the range that
// offset lies in: the read stops once the last block of that range has its header
// bytes. A short or failed read leaves zeros, never bytes of an earlier read.
void carve_window_refill(carve_window_t *window, disk_dev_t *disk, uint64_t offset, uint64_t range_end);

// Both pointers one block on.
inline void carve_window_advance(carve_window_t *window)
{
    window->previous += window->blocksize;
    window->current += window->blocksize;
}

// True when the current block and its header bytes lie in what the last refill read.
inline bool carve_window_holds_current(const carve_window_t *window)
{
    return window->current + window->check_size <= window->data_end;
}

// The block just handled becomes the previous block of the next refill.
void carve_window_keep_previous(carve_window_t *window);
// The next refill starts without a previous block (zeros).
void carve_window_forget_previous(carve_window_t *window);
