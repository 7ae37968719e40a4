/*
 * Keeps one zlib inflate stream per thread, made on first use, and ties it to a record through a
 * process-unique stream number together with the fed offset. Every operation first checks, through
 * claimed, that the thread's stream matches the claim on both fields, so a stale or foreign claim
 * gets false or INFLATE_BAD. Starting a claim clears the stream's owner before resetting it, so a
 * failed reset leaves no record matching it. Feeding moves the claim's offset and the stream's
 * offset on together, which keeps them equal for the next window.
 */
#include "file_recovery/formats/inflate_stream.h"

#include <atomic>
#include <memory>
#include <new>
#include <zlib.h>

namespace {

struct inflater_t {
    z_stream z{};
    bool ready = false;
    uint64_t stream = 0; // the claim it holds; 0 none
    uint64_t fed = 0;
    uint8_t out[65536];
    ~inflater_t()
    {
        if (ready)
            inflateEnd(&z);
    }
};

// Stream numbers are unique in the process, so a claim moved to another thread never
// matches that thread's stream.
std::atomic<uint64_t> stream_numbers{0};

const uint64_t ratio_limit = 64;
const uint64_t output_allowance = 16ull << 20;

inflater_t *thread_inflater()
{
    static thread_local std::unique_ptr<inflater_t> inflater;
    if (inflater == nullptr) {
        inflater.reset(new (std::nothrow) inflater_t);
        if (inflater == nullptr)
            return nullptr;
        // These window bits are replaced by inflate_claim_start's inflateReset2; ready marks that
        // the destructor owes inflateEnd.
        if (inflateInit2(&inflater->z, 15 + 16) != Z_OK) {
            inflater.reset();
            return nullptr;
        }
        inflater->ready = true;
    }
    return inflater.get();
}

// The thread's stream when it holds the claim.
inflater_t *claimed(const inflate_claim_t *claim)
{
    inflater_t *inflater = thread_inflater();
    if (inflater == nullptr || claim->stream == 0 || inflater->stream != claim->stream || inflater->fed != claim->fed)
        return nullptr;
    return inflater;
}

} // namespace

bool inflate_claim_start(inflate_claim_t *claim, int window_bits, uint64_t from)
{
    *claim = inflate_claim_t{0, from};
    inflater_t *inflater = thread_inflater();
    if (inflater == nullptr)
        return false;
    inflater->stream = 0;
    if (inflateReset2(&inflater->z, window_bits) != Z_OK)
        return false;
    // Pre-increment, so 0 keeps meaning no claim and the first number handed out is 1.
    claim->stream = ++stream_numbers;
    inflater->stream = claim->stream;
    inflater->fed = from;
    return true;
}

bool inflate_claim_restart(const inflate_claim_t *claim)
{
    inflater_t *inflater = claimed(claim);
    return inflater != nullptr && inflateReset(&inflater->z) == Z_OK;
}

bool inflate_claim_holds(const inflate_claim_t *claim)
{
    return claimed(claim) != nullptr;
}

void inflate_claim_drop(const inflate_claim_t *claim)
{
    inflater_t *inflater = claimed(claim);
    if (inflater != nullptr)
        inflater->stream = 0;
}

inflate_result_t inflate_claim_feed(inflate_claim_t *claim, const uint8_t *p, uint64_t n, uint64_t *used,
                                    inflate_sink_t sink, void *context)
{
    *used = 0;
    inflater_t *inflater = claimed(claim);
    if (inflater == nullptr)
        return INFLATE_BAD;
    z_stream *z = &inflater->z;
    // A window is a few blocks: it fits zlib's 32-bit count.
    const uInt avail = n > UINT32_MAX ? UINT32_MAX : static_cast<uInt>(n);
    z->next_in = const_cast<uint8_t *>(p);
    z->avail_in = avail;
    // Until the input is used up, and while output is still pending (the stream's end
    // may lie behind it).
    int r;
    bool too_much = false;
    do {
        z->next_out = inflater->out;
        z->avail_out = sizeof(inflater->out);
        r = inflate(z, Z_NO_FLUSH);
        if (sink != nullptr && (r == Z_OK || r == Z_STREAM_END) && z->avail_out < sizeof(inflater->out))
            sink(inflater->out, sizeof(inflater->out) - z->avail_out, context);
        // Example: after 1 MiB in, up to 64 MiB plus 16 MiB may come out; one byte more is bad.
        too_much = uint64_t{z->total_out} > ratio_limit * uint64_t{z->total_in} + output_allowance;
    } while (r == Z_OK && !too_much && (z->avail_in != 0 || z->avail_out == 0));
    *used = avail - z->avail_in;
    claim->fed += *used;
    inflater->fed = claim->fed;
    // Z_BUF_ERROR only means no progress was possible with the input given, so it counts as
    // needing more, not as a fault.
    if (too_much || (r != Z_OK && r != Z_BUF_ERROR && r != Z_STREAM_END))
        return INFLATE_BAD;
    return r == Z_STREAM_END ? INFLATE_END : INFLATE_MORE;
}
