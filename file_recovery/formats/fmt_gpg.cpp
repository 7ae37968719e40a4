// OpenPGP messages, key files and signatures: up to 16 packets are walked, each header
// and the first bytes of each body tested, and the order of the tags tells a message
// or a key ring from chance bytes; a file of signatures, or a compressed message, is
// known by its first packet read whole. Nothing gives the end on the scan road: the
// written copy is cut after its last packet.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/pgp.h"

#include <cstring>
#include <initializer_list>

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

// One packet header at off: tag (0 for a partial body's next chunk), header length,
// body length and its flags. False when its bytes aren't all there.
struct pgp_header_t {
    uint8_t tag;
    uint32_t header_length;
    uint64_t length;
    bool partial, indeterminate;
};

static bool pgp_header(const uint8_t *p, uint64_t avail, bool continuation, pgp_header_t *h)
{
    h->tag = 0;
    h->indeterminate = false;
    h->partial = false;
    if (continuation)
        return pgp_new_packet_length(p, avail, &h->header_length, &h->partial, &h->length);
    if (avail < 1 || (p[0] & 0x80) == 0)
        return false;
    if ((p[0] & 0x40) != 0) {
        h->tag = p[0] & 0x3F;
        if (!pgp_new_packet_length(p + 1, avail - 1, &h->header_length, &h->partial, &h->length))
            return false;
        h->header_length += 1;
        return true;
    }
    h->tag = (p[0] >> 2) & 0x0F;
    return pgp_old_packet_length(p, avail, &h->header_length, &h->indeterminate, &h->length);
}

static bool pgp_tags_are(const uint8_t *tags, uint32_t count, std::initializer_list<uint8_t> a,
                         std::initializer_list<uint8_t> b = {}, std::initializer_list<uint8_t> c = {},
                         std::initializer_list<uint8_t> d = {})
{
    const std::initializer_list<uint8_t> steps[] = {a, b, c, d};
    uint32_t i = 0;
    for (const auto &step : steps) {
        if (step.size() == 0)
            break;
        if (i >= count)
            return false;
        bool any = false;
        for (uint8_t t : step)
            any = any || tags[i] == t;
        if (!any)
            return false;
        i++;
    }
    return true;
}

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
static bool gpg_is_message(const uint8_t *tags, uint32_t count)
{
    uint32_t i = 0;
    while (i < count && (tags[i] == 1 || tags[i] == 3))
        i++;
    return i > 0 && i < count && (tags[i] == 9 || tags[i] == 18);
}

int header_check_gpg(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint8_t tags[PGP_WALK_PACKETS];
    uint32_t count = 0, completed = 0;
    uint64_t off = 0;
    bool partial = false, indeterminate = false;
    uint8_t single = 0;
    const pgp_source_t src = {buffer, buffer_size, nullptr};
    while (buffer_size > 20 && off < buffer_size - 20u && !indeterminate && completed < PGP_WALK_PACKETS) {
        pgp_header_t h;
        if (!pgp_header(buffer + off, buffer_size - off, partial, &h))
            break;
        if (off == 0)
            single = gpg_single_packet_kind(&src, h, buffer_size);
        if (!partial) {
            const pgp_test_t t = pgp_body_test(&src, h.tag, off + h.header_length, h.length, tags, count);
            // The file may end after its first packets: what follows them need not be
            // a packet, and the tags walked decide.
            if (t == PGP_BODY_BAD && completed < 2 && single == 0)
                return 0;
            // Bytes past the buffer can't be tested: the walk ends before this packet.
            if (t != PGP_BODY_OK)
                break;
            if (count < PGP_WALK_PACKETS)
                tags[count++] = h.tag;
        }
        indeterminate = h.indeterminate;
        partial = h.partial;
        off += h.header_length + h.length;
        if (!partial)
            completed++;
    }
    if (completed < 2 && single == 0)
        return 0;
    // Key rings: a public key, its user id and signature, then a trust packet or a
    // subkey; a secret key's export has its secret subkey where a public one has the
    // public subkey.
    const char *extension = "gpg";
    if (bytes_at(buffer, buffer_size, 0, gpg_marker, sizeof(gpg_marker)))
        extension = "pgp";
    else if (single == 0 && !gpg_is_message(tags, count) && !pgp_tags_are(tags, count, {6}, {13}, {2}, {12, 14}) &&
             !pgp_tags_are(tags, count, {5}, {13}, {2}, {12, 7}) && !pgp_tags_are(tags, count, {5}, {61}, {61}, {61}))
        return 0;
    format_accept(new_file, extension);
    new_file->final_check = final_check_gpg;
    return 1;
}

void final_check_gpg(carved_file_t *file)
{
    const uint64_t size = file->size;
    file->size = 0;
    const pgp_source_t src = {nullptr, size, file->handle};
    uint8_t tags[PGP_WALK_PACKETS];
    uint32_t count = 0, walked = 0, completed = 0, least = 2;
    uint64_t off = 0, last_end = 0;
    bool partial = false;
    // Each packet moves the offset by at least one byte, and the walk ends at the
    // written data's end. The file grew to the next header: after its packets, bytes
    // that are no packet, a packet of a tag the format doesn't define, one whose body
    // fails its test, or one past the data, end it.
    while (off < size) {
        uint8_t head[32];
        const int64_t got = file_read_at(file->handle, off, head, sizeof(head));
        if (got <= 0)
            break;
        const uint64_t avail = static_cast<uint64_t>(got) < size - off ? static_cast<uint64_t>(got) : size - off;
        pgp_header_t h;
        if (!partial && (head[0] & 0x80) == 0)
            break;
        if (!pgp_header(head, avail, partial, &h))
            break;
        // A signature file or a compressed message may be one packet.
        if (off == 0 && gpg_single_packet_kind(&src, h, size) != 0)
            least = 1;
        if (!partial) {
            if (pgp_packet_test(&src, h.tag, off + h.header_length, h.length, tags, count) != PGP_BODY_OK)
                break;
            if (count < PGP_WALK_PACKETS)
                tags[count++] = h.tag;
            walked++;
        }
        if (h.indeterminate) {
            if (walked >= least)
                file->size = size;
            return;
        }
        partial = h.partial;
        off += h.header_length + h.length;
        if (off > size)
            break;
        if (!partial) {
            last_end = off;
            completed++;
        }
    }
    if (completed >= least)
        file->size = last_end;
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
