#pragma once
// The window through which the sector loop and the block-size detection see the disk:
// the previous block, then the current block followed by at least the bytes a header
// check may read, then a zeroed tail that no read ever fills, so a check that reads a
// little too far still stays inside the buffer and sees zeros.
#include <cstdint>

#include "file_recovery/disk/disk.h"

struct scan_params_t;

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
// bytes. A short or failed read leaves zeros, never bytes of an earlier read. Reads
// the parameters' disk; logs the sector first when verbose > 1.
void carve_window_refill(carve_window_t *window, const scan_params_t *params, int32_t verbose, uint64_t offset,
                         uint64_t range_end);

// After the block at block_offset was handled and the position moved on to offset:
// moves into the next block when it follows on the disk and its header bytes are in
// the window, else keeps the handled block as the previous one of the next refill.
// Returns whether a refill is due.
bool carve_window_next(carve_window_t *window, uint64_t block_offset, uint64_t offset);
// The next refill starts without a previous block (zeros).
void carve_window_forget_previous(carve_window_t *window);

