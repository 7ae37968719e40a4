// Where an OpenPGP file ends on the scan road: its packets are walked as the blocks
// pass (pgp_walk.cpp), and a compressed message's stream is inflated to its end, the
// packets it inflates to walked as they come out. The
// file stops with the block its end lies in; the written copy's final check walks it
// again. A walk that loses the packets keeps no end, and the file runs to the next one.
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/inflate_stream.h"
#include "file_recovery/formats/pgp.h"

// The packets of a compressed message's inflated data, walked as it comes out: a
// deflate stream has no check of its own, and damaged data can pass for a stream that
// ends early. The data is the message's packets (a one-pass signature, literal data
// and a signature), the last ending where the stream does.
struct gpg_inner_t {
    uint64_t next;  // offset of the next header (or partial body length) in the data
    uint64_t total; // bytes inflated so far
    uint8_t head[6];
    uint8_t have;   // bytes of the header at next gathered
    bool in_body;   // next is a partial body's next length
    bool to_end;    // a packet runs to the data's end
    bool bad;
};

// The scan road's walk (in the record): the packet walk, then, for a compressed
// message, the inflate stream's claim and the walk of what it inflates to.
enum : uint8_t { GPG_WALKING, GPG_INFLATING, GPG_NO_END };
struct gpg_scan_t {
    union {
        pgp_walk_t walk;   // GPG_WALKING
        gpg_inner_t inner; // GPG_INFLATING
    };
    inflate_claim_t claim;
    uint8_t least; // whole packets the file needs
    uint8_t phase;
};

static void gpg_inner_bytes(const uint8_t *out, uint64_t n, void *context)
{
    gpg_inner_t *in = static_cast<gpg_inner_t *>(context);
    const uint64_t at = in->total;
    in->total += n;
    while (!in->bad && !in->to_end) {
        // The header's bytes this piece holds; those before it were gathered already.
        while (in->have < sizeof(in->head) && in->next + in->have < in->total) {
            in->head[in->have] = out[in->next + in->have - at];
            in->have++;
        }
        if (in->have == 0)
            return;
        pgp_header_t h;
        if (!pgp_header(in->head, in->have, in->in_body, &h)) {
            // No header, or one whose length bytes the next piece holds.
            in->bad = (!in->in_body && (in->head[0] & 0x80) == 0) || in->have == sizeof(in->head);
            return;
        }
        in->to_end = h.indeterminate;
        if (uint64_t{h.header_length} + h.length > UINT64_MAX - in->next) {
            in->bad = true;
            return;
        }
        in->next += h.header_length + h.length;
        in->in_body = h.partial;
        in->have = 0;
    }
}

// The stream ended: its data held whole packets up to its last byte.
static bool gpg_inner_whole(const gpg_inner_t *in)
{
    return !in->bad && in->total != 0 && (in->to_end || (in->next == in->total && !in->in_body));
}

static int gpg_give_up(carved_file_t *file, gpg_scan_t *scan)
{
    if (scan->phase == GPG_INFLATING)
        inflate_claim_drop(&scan->claim);
    scan->phase = GPG_NO_END;
    file->expected_size = 0;
    return DC_CONTINUE;
}

// The packet the walk waits for, on the block's first byte or begun just before it:
// taken when the walk's own steps, on a copy of it over the window the block check will
// see, go past the block's first byte. Nothing is inflated here.
static bool gpg_packet_taken(const uint8_t *previous, const uint8_t *block, uint32_t blocksize,
                             const carved_file_t *file)
{
    const gpg_scan_t *scan = carved_file_state<gpg_scan_t>(file);
    if (scan->phase != GPG_WALKING || file->size < blocksize)
        return false;
    const pgp_source_t src = {walk_trial_window(previous, block, blocksize), 2 * uint64_t{blocksize}, nullptr,
                              file->size - blocksize};
    pgp_walk_t walk = scan->walk;
    for (;;) {
        if (walk.cursor < src.first)
            return false;
        pgp_header_t h;
        switch (pgp_walk_step(&src, UINT64_MAX, &walk, &h)) {
        case PGP_STEP_NEXT: // the packet there, tested and walked
            return true;
        case PGP_STEP_TO_DATA_END: // a compressed message's data, inflated from there
            return h.tag == 8 && walk.kind == 8;
        default:
            return false;
        }
    }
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
    scan->inner = gpg_inner_t{};
    scan->phase = GPG_INFLATING;
    return DC_CONTINUE;
}

int block_check_gpg(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    gpg_scan_t *scan = carved_file_state<gpg_scan_t>(file);
    // Only a packet walk that waits for its next packet holds the blocks before it.
    walk_holds_nothing(file);
    if (file->size == 0) {
        // From the file's first byte (again, when the fragment search replays it).
        if (scan->phase == GPG_INFLATING)
            inflate_claim_drop(&scan->claim);
        scan->walk = pgp_walk_begin(scan->least);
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
        const inflate_result_t r =
            inflate_claim_feed(&scan->claim, w.at(at), w.end() - at, &used, gpg_inner_bytes, &scan->inner);
        if (r == INFLATE_BAD || scan->inner.bad || (r == INFLATE_END && !gpg_inner_whole(&scan->inner)))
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
            // The packets walked lie whole in the file: what comes before the next one
            // is theirs (a photo id's picture, say), and starts nothing.
            walk_holds_to(file, scan->walk.cursor, gpg_packet_taken);
            return DC_CONTINUE;
        case PGP_STEP_END:
            if (scan->walk.completed < scan->least)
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
    scan->least = least;
    file->block_check = block_check_gpg;
}
