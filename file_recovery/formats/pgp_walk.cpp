// The packet walk to an OpenPGP file's end, the same over a written file and over the
// blocks as they pass. After the file's last packet come other bytes (free space,
// another file): they end it where they are no packet, fail their packet's test, or
// are a packet its kind can't hold there.
#include "file_recovery/formats/pgp.h"

enum : uint8_t {
    PGP_IN_BODY = 0x01,     // the cursor is at a partial body's next length
    PGP_SESSION_KEY = 0x02, // a session key was walked
    PGP_DATA = 0x04,        // a message's encrypted data was walked
    PGP_PRIVATE = 0x08,     // a secret key ring of private packets
};

pgp_walk_t pgp_walk_begin(uint8_t least)
{
    pgp_walk_t walk{};
    walk.least = least;
    return walk;
}

static bool pgp_private_tag(uint8_t tag)
{
    return tag >= 60 && tag <= 63;
}

// Whether a packet of the tag may come next in the file's kind. Trust packets follow
// any packet of a key ring, as key ring files keep them.
static bool pgp_walk_follows(const pgp_walk_t *walk, uint8_t tag)
{
    switch (walk->kind) {
    case 0: // the first packet, or the one after a marker: it decides
        return true;
    case 5:
    case 6:
        if (pgp_private_tag(tag))
            return walk->kind == 5 && (walk->last_tag == 5 || (walk->flags & PGP_PRIVATE) != 0);
        return tag == walk->kind || tag == 2 || tag == 12 || tag == 13 || tag == 14 || tag == 17 ||
               (tag == 7 && walk->kind == 5);
    case 1:
    case 3:
        return (walk->flags & PGP_DATA) == 0 && (tag == 1 || tag == 3 || tag == 9 || tag == 18);
    case 2:
        return tag == 2;
    case 8: // a compressed message is that one packet
        return false;
    default: // the packet tests decide
        return true;
    }
}

static void pgp_walk_take(pgp_walk_t *walk, uint8_t tag)
{
    if (tag == 10 && walk->completed == 0) {
        walk->last_tag = tag;
        return;
    }
    if (walk->kind == 0)
        walk->kind = tag;
    if (tag == 1 || tag == 3)
        walk->flags |= PGP_SESSION_KEY;
    if (tag == 9 || tag == 18)
        walk->flags |= PGP_DATA;
    if (pgp_private_tag(tag))
        walk->flags |= PGP_PRIVATE;
    walk->last_tag = tag;
}

pgp_step_t pgp_walk_step(const pgp_source_t *src, uint64_t data_end, pgp_walk_t *walk, pgp_header_t *h)
{
    // A header is at most 6 bytes: the tag and a 5-byte length.
    uint8_t head[6];
    uint32_t n = 0;
    while (n < sizeof(head) && walk->cursor <= UINT64_MAX - n && src->byte(walk->cursor + n, &head[n]))
        n++;
    if (n == 0)
        return PGP_STEP_WAIT;
    const bool continuation = (walk->flags & PGP_IN_BODY) != 0;
    if (!continuation && (head[0] & 0x80) == 0)
        return PGP_STEP_END;
    if (!pgp_header(head, n, continuation, h))
        return PGP_STEP_WAIT; // its length bytes run past the view
    if (!continuation) {
        if (!pgp_walk_follows(walk, h->tag))
            return PGP_STEP_END;
        const pgp_before_t before = {walk->completed, (walk->flags & PGP_SESSION_KEY) != 0};
        const uint64_t body = walk->cursor + h->header_length; // can't wrap: its header was read
        const pgp_test_t t = pgp_packet_test(src, h->tag, body, h->length, before);
        if (t == PGP_BODY_UNSEEN)
            return PGP_STEP_WAIT;
        if (t == PGP_BODY_BAD)
            return PGP_STEP_END;
        pgp_walk_take(walk, h->tag);
    }
    if (h->indeterminate)
        return PGP_STEP_TO_DATA_END;
    const uint64_t span = uint64_t{h->header_length} + h->length;
    if (span > data_end || walk->cursor > data_end - span)
        return PGP_STEP_END;
    walk->cursor += span;
    if (h->partial) {
        walk->flags |= PGP_IN_BODY;
        return PGP_STEP_NEXT;
    }
    walk->flags &= static_cast<uint8_t>(~PGP_IN_BODY);
    walk->last_end = walk->cursor;
    walk->completed++;
    // Nothing follows a message's encrypted data, nor a compressed message.
    if ((walk->flags & PGP_DATA) != 0 || walk->kind == 8)
        return PGP_STEP_END;
    return PGP_STEP_NEXT;
}
