#pragma once
// OpenPGP packets: their headers, the tests of their bodies' first bytes, the walk to a
// file's last packet, and the checks that walk them. Nothing is decrypted.
// Implemented in pgp_packets.cpp, pgp_walk.cpp, pgp_scan_end.cpp and fmt_gpg.cpp.
#include <cstdint>
#include <cstdio>

#include "file_recovery/carve/carved_file.h"

int header_check_gpg(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,
                     const carved_file_t *in_progress, carved_file_t *new_file);
// Written files only: the size becomes the end of the last packet, 0 when a packet
// fails its test or the file was cut inside one.
void final_check_gpg(carved_file_t *file);
// The scan road's walk to the file's last packet (pgp_scan_end.cpp): the file's block
// check from its first block; least as pgp_walk_begin takes it.
void gpg_scan_start(carved_file_t *file, uint8_t least);
int block_check_gpg(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);

// Length of an old-format packet whose tag byte is data[0] (size bytes there):
// *header_length counts the tag and the length bytes, *indeterminate is set for a
// packet that runs to the data's end. False when the length bytes aren't all there.
bool pgp_old_packet_length(const uint8_t *data, uint64_t size, uint32_t *header_length, bool *indeterminate,
                           uint64_t *length);
// Length in the new format, data[0] its first byte (after the tag, or starting a
// partial body's next chunk): *header_length counts the length bytes, *partial is set
// for a partial body length. False when the length bytes aren't all there.
bool pgp_new_packet_length(const uint8_t *data, uint64_t size, uint32_t *header_length, bool *partial,
                           uint64_t *length);

// One packet header: tag (0 for a partial body's next chunk), header length, body
// length and its flags.
struct pgp_header_t {
    uint8_t tag;
    uint32_t header_length;
    uint64_t length;
    bool partial, indeterminate;
};
// The header at p (avail bytes there), or a partial body's next length when
// continuation is set. False when it is no header or its bytes aren't all there.
bool pgp_header(const uint8_t *p, uint64_t avail, bool continuation, pgp_header_t *h);

// Where a body test reads: a buffer holding the file's bytes from offset first on, or
// the written file (f set; size its length).
struct pgp_source_t {
    const uint8_t *buffer;
    uint64_t size;
    FILE *f;
    uint64_t first = 0;
    bool byte(uint64_t off, uint8_t *v) const;
    bool be16(uint64_t off, uint16_t *v) const;
};

// What came before a packet, as its tests need it: the packets walked, and whether
// one was a session key (tag 1 or 3).
struct pgp_before_t {
    uint32_t count;
    bool session_key;
};

enum pgp_test_t { PGP_BODY_OK, PGP_BODY_BAD, PGP_BODY_UNSEEN };

// The test of a packet's body at q, b bytes long. PGP_BODY_UNSEEN when a byte the test
// needs isn't there to read.
pgp_test_t pgp_body_test(const pgp_source_t *src, uint8_t tag, uint64_t q, uint64_t b, pgp_before_t before);
// The stricter test of the walk to the file's end: the body test, plus tests of
// compressed and literal data, trust, user id, user attribute and integrity packets;
// a tag the format doesn't define is bad.
pgp_test_t pgp_packet_test(const pgp_source_t *src, uint8_t tag, uint64_t q, uint64_t b, pgp_before_t before);
// A signature body at q, b bytes long, read whole: true when its fields and its MPIs
// end exactly at b.
bool pgp_signature_whole(const pgp_source_t *src, uint64_t q, uint64_t b);
// A compressed-data body at q, b bytes long (the length may be indeterminate): true when
// its algorithm and the first bits of its stream can be real.
bool pgp_compressed_head(const pgp_source_t *src, uint64_t q, uint64_t b);

// The walk that finds where an OpenPGP file ends, over the written file (its final
// check) and over the blocks as they pass (its block check): each packet's header and
// body test, in the order the file's kind allows. A key ring goes on with signatures,
// user ids, user attributes, trust packets, subkeys and the next key; a file of
// signatures with signatures; a message ends with its encrypted data, a compressed
// message with its one packet.
struct pgp_walk_t {
    uint64_t cursor;    // file offset of the next packet's header, or of a partial body's next length
    uint64_t last_end;  // end of the last whole packet
    uint32_t completed; // whole packets
    uint8_t kind;       // the first packet's tag (after a marker); 0 before it
    uint8_t last_tag;
    uint8_t least;      // whole packets the file needs: 1 for a kind that is one packet
    uint8_t flags;
};

enum pgp_step_t {
    PGP_STEP_NEXT,        // a packet, or a chunk of one, was walked
    PGP_STEP_END,         // the file ends at last_end (when it holds its least packets)
    PGP_STEP_WAIT,        // the bytes at the cursor aren't in view yet
    PGP_STEP_TO_DATA_END, // *h runs to the end of the data (an indeterminate length)
};

// A walk from the file's first byte; least as above.
pgp_walk_t pgp_walk_begin(uint8_t least);
// One step at walk->cursor. Nothing past data_end belongs to the file: a packet that
// runs past it ends the walk before it.
pgp_step_t pgp_walk_step(const pgp_source_t *src, uint64_t data_end, pgp_walk_t *walk, pgp_header_t *h);
