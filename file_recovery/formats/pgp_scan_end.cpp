// Where an OpenPGP file ends on the scan road: its packets are walked as the blocks
// pass (pgp_walk.cpp), and a compressed message's stream is inflated to its end. The
// file stops with the block its end lies in; the written copy's final check walks it
// again. A walk that loses the packets keeps no end, and the file runs to the next one.
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/inflate_stream.h"
#include "file_recovery/formats/pgp.h"

// The scan road's walk (in the record): the packet walk, then, for a compressed
// message, the inflate stream's claim.
enum : uint8_t { GPG_WALKING, GPG_INFLATING, GPG_NO_END };
struct gpg_scan_t {
    pgp_walk_t walk;
    inflate_claim_t claim;
    uint8_t phase;
};

static int gpg_give_up(carved_file_t *file, gpg_scan_t *scan)
{
    if (scan->phase == GPG_INFLATING)
        inflate_claim_drop(&scan->claim);
    scan->phase = GPG_NO_END;
    file->expected_size = 0;
    return DC_CONTINUE;
}

// The file ends at end: with this block, or with the one that reaches it. The written
// copy's final check walks it again.
static int gpg_found_end(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file, gpg_scan_t *scan,
                         uint64_t end)
{
    scan->phase = GPG_NO_END; // nothing more to walk
    file->expected_size = end;
    file->block_check = block_check_expected_size;
    return block_check_expected_size(buffer, buffer_size, file);
}

// A compressed message's stream from its algorithm byte at file offset at: deflate, bare
// (1) or behind a zlib header (2). A bzip2 stream (3) isn't followed: no end.
static int gpg_start_inflate(const block_window_t &w, carved_file_t *file, gpg_scan_t *scan, uint64_t at)
{
    if (!w.holds(at, 1))
        return w.before(at) ? gpg_give_up(file, scan) : DC_CONTINUE;
    const uint8_t algorithm = *w.at(at);
    if ((algorithm != 1 && algorithm != 2) || !inflate_claim_start(&scan->claim, algorithm == 1 ? -15 : 15, at + 1))
        return gpg_give_up(file, scan);
    scan->phase = GPG_INFLATING;
    return DC_CONTINUE;
}

int block_check_gpg(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    gpg_scan_t *scan = carved_file_state<gpg_scan_t>(file);
    if (file->size == 0) {
        // From the file's first byte (again, when the fragment search replays it).
        if (scan->phase == GPG_INFLATING)
            inflate_claim_drop(&scan->claim);
        scan->walk = pgp_walk_begin(scan->walk.least);
        scan->phase = GPG_WALKING;
    }
    const block_window_t w = block_window(buffer, buffer_size, file);
    if (scan->phase == GPG_INFLATING) {
        if (!inflate_claim_holds(&scan->claim) || !w.holds(scan->claim.fed, 0))
            return gpg_give_up(file, scan);
        const uint64_t at = scan->claim.fed;
        if (at == w.end())
            return DC_CONTINUE;
        uint64_t used = 0;
        const inflate_result_t r = inflate_claim_feed(&scan->claim, w.at(at), w.end() - at, &used);
        if (r == INFLATE_BAD)
            return gpg_give_up(file, scan);
        if (r == INFLATE_END)
            return gpg_found_end(buffer, buffer_size, file, scan, at + used);
        return DC_CONTINUE;
    }
    if (scan->phase != GPG_WALKING)
        return DC_CONTINUE;
    pgp_source_t src = {nullptr, 0, nullptr};
    w.file_bytes(&src.buffer, &src.first, &src.size);
    for (;;) {
        // A packet whose test looked past the last window: its start is gone.
        if (w.before(scan->walk.cursor))
            return gpg_give_up(file, scan);
        pgp_header_t h;
        switch (pgp_walk_step(&src, UINT64_MAX, &scan->walk, &h)) {
        case PGP_STEP_NEXT:
            continue;
        case PGP_STEP_WAIT:
            return DC_CONTINUE;
        case PGP_STEP_END:
            if (scan->walk.completed < scan->walk.least)
                return gpg_give_up(file, scan);
            return gpg_found_end(buffer, buffer_size, file, scan, scan->walk.last_end);
        case PGP_STEP_TO_DATA_END:
            if (h.tag != 8 || scan->walk.kind != 8)
                return gpg_give_up(file, scan);
            return gpg_start_inflate(w, file, scan, scan->walk.cursor + h.header_length);
        }
    }
}

void gpg_scan_start(carved_file_t *file, uint8_t least)
{
    gpg_scan_t *scan = carved_file_state<gpg_scan_t>(file);
    *scan = gpg_scan_t{};
    scan->walk = pgp_walk_begin(least);
    file->block_check = block_check_gpg;
}
