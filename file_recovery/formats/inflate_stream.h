#pragma once
// A zlib inflate stream for the block checks that inflate a file as its blocks pass
// (gzip members, OpenPGP's compressed messages) to learn where its stream ends; what
// inflates is dropped. The stream is too large for the record's room, so each thread
// keeps one and a record holds its claim on it: the stream's number and the file
// offset fed up to. A record whose claim the stream no longer matches (an older copy
// of the record, restored by the fragment search after the stream moved on, or a
// file of another thread) can't go on from there and keeps no end; a walk from the
// file's first block starts a new claim.
// Implemented in inflate_stream.cpp.
#include <cstdint>

struct inflate_claim_t {
    uint64_t stream; // the thread's stream number, unique in the process; 0 none
    uint64_t fed;    // file offset of the next byte to inflate
};

// Resets the thread's stream for a new file, window_bits as zlib's inflateInit2 takes
// them (15 + 16 gzip, 15 zlib, -15 raw deflate), fed from file offset from. False when
// no stream can be had.
bool inflate_claim_start(inflate_claim_t *claim, int window_bits, uint64_t from);
// Resets the claimed stream for the next stream of the same file (a gzip member).
bool inflate_claim_restart(const inflate_claim_t *claim);
// True when the thread's stream holds this claim's state.
bool inflate_claim_holds(const inflate_claim_t *claim);
// The thread's stream holds no file's state any more (a walk that gave up).
void inflate_claim_drop(const inflate_claim_t *claim);

enum inflate_result_t {
    INFLATE_MORE, // every byte was taken: the stream goes on
    INFLATE_END,  // the stream ended after *used bytes
    INFLATE_BAD,  // no stream, or one that inflates far beyond its size
};

// Handed what inflates, in order, piece by piece.
typedef void (*inflate_sink_t)(const uint8_t *out, uint64_t n, void *context);

// Inflates the n bytes at p, the file's bytes from claim->fed on; moves the claim past
// the bytes taken (*used). What inflates goes to sink (when set), then is dropped.
// Inflating costs time in proportion to what comes out: a stream that inflates to
// more than 64 times its size and 16 MiB (a stream of zeros, an image of an empty
// disk) would hold the pass for long, and is bad here.
inflate_result_t inflate_claim_feed(inflate_claim_t *claim, const uint8_t *p, uint64_t n, uint64_t *used,
                                    inflate_sink_t sink = nullptr, void *context = nullptr);
