// OpenPGP messages, key files and signatures: up to 16 packets are walked, each header
// and the first bytes of each body tested, and the order of the tags tells a message
// or a key ring from chance bytes; a file of signatures, or a compressed message, is
// known by its first packet read whole. The packets are walked on as the blocks pass,
// to the file's last one (pgp_scan_end.cpp); the written copy is cut after its last
// packet by the same walk (pgp_walk.cpp).
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/pgp.h"

#include <cstring>

static const uint8_t gpg_public_key_old[] = {0x99};     // tag 6, 2-byte length
static const uint8_t gpg_secret_key_old[] = {0x95};     // tag 5, 2-byte length
static const uint8_t gpg_symmetric_old[] = {0x8C};      // tag 3, 1-byte length
static const uint8_t gpg_session_key_old[] = {0x85};    // tag 1, 2-byte length
static const uint8_t gpg_marker[] = {0xA8, 0x03, 'P', 'G', 'P'};
// Elliptic-curve keys and their session keys are short: a 1-byte length.
static const uint8_t gpg_public_key_short[] = {0x98};   // tag 6
static const uint8_t gpg_secret_key_short[] = {0x94};   // tag 5
static const uint8_t gpg_session_key_short[] = {0x84};  // tag 1
// Signature files and signed messages.
static const uint8_t gpg_signature_short[] = {0x88};    // tag 2, 1-byte length
static const uint8_t gpg_signature_old[] = {0x89};      // tag 2, 2-byte length
static const uint8_t gpg_compressed_old[] = {0xA3};     // tag 8, to the data's end

enum : uint32_t { PGP_WALK_PACKETS = 16 };

// What a file's first packet makes of it on its own, read whole: 2 for a signature (a
// detached signature file), 8 for compressed data (a signed message), else 0.
static uint8_t gpg_single_packet_kind(const pgp_source_t *src, const pgp_header_t &h, uint64_t avail)
{
    if (h.tag == 2 && !h.partial && !h.indeterminate && pgp_signature_whole(src, h.header_length, h.length))
        return 2;
    if (h.tag == 8 && !h.partial &&
        pgp_compressed_head(src, h.header_length, h.indeterminate ? avail - h.header_length : h.length))
        return 8;
    return 0;
}

// A message: session keys (to one key or several, or by passphrase), then the data.
// Returns the data packet's tag (9 or 18), or 0 when the tags are no message.
static uint8_t gpg_message_data(const uint8_t *tags, uint32_t count)
{
    uint32_t i = 0;
    while (i < count && (tags[i] == 1 || tags[i] == 3))
        i++;
    return i > 0 && i < count && (tags[i] == 9 || tags[i] == 18) ? tags[i] : 0;
}

// A transferable key (RFC 4880, 11.1 and 11.2), or a ring of them: a key (5 secret, 6
// public), its revocation and direct signatures, one or more user ids and user
// attributes each with its certifications, then subkeys (14; 7 in a secret ring) each
// with its binding signatures; the next key starts the next. Key ring files keep trust
// packets after any packet. The walk sees the start of it, up to the first packet that
// breaks the order (where the file may have ended): that start must hold three packets
// or more and a signature.
static bool gpg_is_key_ring(const uint8_t *tags, uint32_t count)
{
    enum { KEY, NAMED, SUBKEY, BOUND } at = KEY;
    if (count == 0 || (tags[0] != 5 && tags[0] != 6))
        return false;
    const uint8_t key = tags[0];
    bool signed_ = false;
    uint32_t i = 1;
    for (; i < count; i++) {
        const uint8_t t = tags[i];
        if (t == 2) {
            signed_ = true;
            if (at == SUBKEY)
                at = BOUND;
        } else if ((t == 13 || t == 17) && (at == KEY || at == NAMED)) {
            at = NAMED;
        } else if ((t == 14 || (t == 7 && key == 5)) && (at == NAMED || at == BOUND)) {
            at = SUBKEY;
        } else if (t == key && (at == NAMED || at == BOUND)) {
            at = KEY;
        } else if (t != 12) {
            break;
        }
    }
    return i >= 3 && signed_;
}

// A secret key followed by private packets.
static bool gpg_is_private_ring(const uint8_t *tags, uint32_t count)
{
    return count >= 4 && tags[0] == 5 && tags[1] == 61 && tags[2] == 61 && tags[3] == 61;
}

int header_check_gpg(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint8_t tags[PGP_WALK_PACKETS];
    uint32_t count = 0, completed = 0;
    uint64_t off = 0;
    bool partial = false, indeterminate = false, session_key = false;
    uint8_t single = 0;
    const pgp_source_t src = {buffer, buffer_size, nullptr};
    while (buffer_size > 20 && off < buffer_size - 20u && !indeterminate && completed < PGP_WALK_PACKETS) {
        pgp_header_t h;
        if (!pgp_header(buffer + off, buffer_size - off, partial, &h))
            break;
        if (off == 0)
            single = gpg_single_packet_kind(&src, h, buffer_size);
        if (!partial) {
            const pgp_test_t t = pgp_body_test(&src, h.tag, off + h.header_length, h.length, {count, session_key});
            // The file may end after its first packets: what follows them need not be
            // a packet, and the tags walked decide.
            if (t == PGP_BODY_BAD && completed < 2 && single == 0)
                return 0;
            // Bytes past the buffer can't be tested: the walk ends before this packet.
            if (t != PGP_BODY_OK)
                break;
            if (count < PGP_WALK_PACKETS)
                tags[count++] = h.tag;
            session_key = session_key || h.tag == 1 || h.tag == 3;
        }
        indeterminate = h.indeterminate;
        partial = h.partial;
        off += h.header_length + h.length;
        if (!partial)
            completed++;
    }
    // A message's integrity-protected data is written in chunks (a partial length):
    // the session keys and the data's start make the message.
    const uint8_t data = gpg_message_data(tags, count);
    if (completed < 2 && single == 0 && data != 18)
        return 0;
    const char *extension = "gpg";
    if (bytes_at(buffer, buffer_size, 0, gpg_marker, sizeof(gpg_marker)))
        extension = "pgp";
    else if (single == 0 && data == 0 && !gpg_is_key_ring(tags, count) && !gpg_is_private_ring(tags, count))
        return 0;
    format_accept(new_file, extension);
    new_file->final_check = final_check_gpg;
    gpg_scan_start(new_file, single != 0 ? 1 : 2);
    return 1;
}

void final_check_gpg(carved_file_t *file)
{
    const uint64_t size = file->size;
    file->size = 0;
    const pgp_source_t src = {nullptr, size, file->handle};
    // A signature file or a compressed message may be one packet.
    uint8_t head[32];
    const int64_t got = file_read_at(file->handle, 0, head, sizeof(head));
    pgp_header_t first;
    const bool one = got > 0 && pgp_header(head, static_cast<uint64_t>(got) < size ? static_cast<uint64_t>(got) : size,
                                           false, &first) &&
                     gpg_single_packet_kind(&src, first, size) != 0;
    pgp_walk_t walk = pgp_walk_begin(one ? 1 : 2);
    // Each step moves the cursor forward or ends the walk; nothing past the written
    // data is read.
    for (;;) {
        pgp_header_t h;
        switch (pgp_walk_step(&src, size, &walk, &h)) {
        case PGP_STEP_NEXT:
            continue;
        case PGP_STEP_TO_DATA_END:
            // Runs to the data's end: the file keeps it all.
            if (walk.completed + 1 >= walk.least)
                file->size = size;
            return;
        default: // ended, or cut by the data's end
            if (walk.completed >= walk.least)
                file->size = walk.last_end;
            return;
        }
    }
}

void register_signatures_gpg(format_stat_t *stat)
{
    register_signature(0, gpg_secret_key_old, sizeof(gpg_secret_key_old), header_check_gpg, stat);
    register_signature(0, gpg_symmetric_old, sizeof(gpg_symmetric_old), header_check_gpg, stat);
    register_signature(0, gpg_session_key_old, sizeof(gpg_session_key_old), header_check_gpg, stat);
    register_signature(0, gpg_marker, sizeof(gpg_marker), header_check_gpg, stat);
    register_signature(0, gpg_public_key_old, sizeof(gpg_public_key_old), header_check_gpg, stat);
    register_signature(0, gpg_public_key_short, sizeof(gpg_public_key_short), header_check_gpg, stat);
    register_signature(0, gpg_secret_key_short, sizeof(gpg_secret_key_short), header_check_gpg, stat);
    register_signature(0, gpg_session_key_short, sizeof(gpg_session_key_short), header_check_gpg, stat);
    register_signature(0, gpg_signature_short, sizeof(gpg_signature_short), header_check_gpg, stat);
    register_signature(0, gpg_signature_old, sizeof(gpg_signature_old), header_check_gpg, stat);
    register_signature(0, gpg_compressed_old, sizeof(gpg_compressed_old), header_check_gpg, stat);
}

const format_desc_t format_gpg = {
    "gpg",
    "OpenPGP/GPG (Partial support)",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_gpg};
