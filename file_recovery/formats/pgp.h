#pragma once
// OpenPGP packets: their headers, the tests of their bodies' first bytes, and the
// header and final checks that walk them. Nothing is decrypted.
#include <cstdint>
#include <cstdio>

#include "file_recovery/carve/carved_file.h"

int header_check_gpg(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,
                     const carved_file_t *in_progress, carved_file_t *new_file);
// Written files only: the size becomes the end of the last packet, 0 when a packet
// fails its test or the file was cut inside one.
void final_check_gpg(carved_file_t *file);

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

// Where a body test reads: a buffer, or the written file (f set).
struct pgp_source_t {
    const uint8_t *buffer;
    uint64_t size;
    FILE *f;
    bool byte(uint64_t off, uint8_t *v) const;
    bool be16(uint64_t off, uint16_t *v) const;
};

enum pgp_test_t { PGP_BODY_OK, PGP_BODY_BAD, PGP_BODY_UNSEEN };

// The test of a packet's body at q, b bytes long, the tags before it in tags[0..count).
// PGP_BODY_UNSEEN when a byte the test needs isn't there to read.
pgp_test_t pgp_body_test(const pgp_source_t *src, uint8_t tag, uint64_t q, uint64_t b, const uint8_t *tags,
                         uint32_t count);
// The stricter test of the walk over a written file: the body test, plus tests of
// compressed and literal data, trust, user id, user attribute and integrity packets;
// a tag the format doesn't define is bad.
pgp_test_t pgp_packet_test(const pgp_source_t *src, uint8_t tag, uint64_t q, uint64_t b, const uint8_t *tags,
                           uint32_t count);
// A signature body at q, b bytes long, read whole: true when its fields and its MPIs
// end exactly at b.
bool pgp_signature_whole(const pgp_source_t *src, uint64_t q, uint64_t b);
// A compressed-data body at q, b bytes long (the length may be indeterminate): true when
// its algorithm and the first bits of its stream can be real.
bool pgp_compressed_head(const pgp_source_t *src, uint64_t q, uint64_t b);
