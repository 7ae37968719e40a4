// Where a gzip file ends: its members are inflated as their blocks pass (zlib checks
// each trailer's CRC-32 and length), and a member followed at once by another one goes
// on into it. The file ends after the last member. A stream that doesn't inflate or
// whose trailer doesn't match keeps no end and runs to the next file found.
#include "file_recovery/formats/archives.h"
#include "file_recovery/formats/block_window.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <zlib.h>

namespace {

// The inflate stream is too large for the record's room, so each thread keeps one and
// a record holds the identity of the state it left there: the stream's number and the
// file offset fed up to. A record that doesn't match it (an older copy of the record,
// restored by the fragment search after the stream moved on) can't go on from there
// and keeps no end; a walk from the file's first block starts a new stream.
struct gz_inflater_t {
    z_stream z{};
    bool ready = false;
    uint64_t id = 0; // 0: holds no file's state
    uint64_t fed = 0;
    uint8_t out[65536]; // what inflates is only checked against the trailer, then dropped
    ~gz_inflater_t()
    {
        if (ready)
            inflateEnd(&z);
    }
};

// Stream numbers are unique in the process, so a record moved to another thread never
// matches that thread's stream.
std::atomic<uint64_t> gz_stream_numbers{0};

gz_inflater_t *gz_inflater()
{
    static thread_local std::unique_ptr<gz_inflater_t> inflater;
    if (inflater == nullptr) {
        inflater.reset(new (std::nothrow) gz_inflater_t);
        if (inflater == nullptr)
            return nullptr;
        // gzip members only: 15-bit window, gzip header and trailer.
        if (inflateInit2(&inflater->z, 15 + 16) != Z_OK) {
            inflater.reset();
            return nullptr;
        }
        inflater->ready = true;
    }
    return inflater.get();
}

enum : uint8_t { GZ_INFLATING, GZ_BETWEEN, GZ_NO_END };

struct gz_walk_t {
    uint64_t stream;     // the thread's stream number this file's state is in
    uint64_t fed;        // file offset of the next byte to inflate
    uint64_t member_end; // end of the last whole member
    uint8_t phase;
};

const uint8_t gz_member_head[] = {0x1F, 0x8B, 0x08};

// Inflating costs time in proportion to what comes out. Text and programs inflate to a
// few times their size; a member that inflates to far more (a stream of zeros, an
// image of an empty disk) would hold the pass for long: past this it keeps no end.
const uint64_t gz_ratio_limit = 64;
const uint64_t gz_output_allowance = 16ull << 20;

int gz_give_up(carved_file_t *file, gz_walk_t *walk, gz_inflater_t *inflater)
{
    if (inflater != nullptr && inflater->id == walk->stream)
        inflater->id = 0;
    return walk_give_up(file, &walk->phase, uint8_t{GZ_NO_END});
}

} // namespace

int block_check_gz(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    gz_walk_t *walk = carved_file_state<gz_walk_t>(file);
    if (file->size != 0 && walk->phase == GZ_NO_END)
        return DC_CONTINUE;
    gz_inflater_t *inflater = gz_inflater();
    if (inflater == nullptr)
        return gz_give_up(file, walk, nullptr);
    const block_window_t w = block_window(buffer, buffer_size, file);
    if (file->size == 0) {
        if (inflateReset(&inflater->z) != Z_OK)
            return gz_give_up(file, walk, inflater);
        *walk = gz_walk_t{++gz_stream_numbers, 0, 0, GZ_INFLATING};
        inflater->id = walk->stream;
        inflater->fed = 0;
        walk_no_end(file);
    } else if (inflater->id != walk->stream || inflater->fed != walk->fed || !w.holds(walk->fed, 0)) {
        return gz_give_up(file, walk, inflater);
    }

    uint64_t at = walk->fed;
    while (at < w.end()) {
        if (walk->phase == GZ_BETWEEN) {
            const int head = head_at(w, at, sizeof(gz_member_head),
                                     [](uint64_t i, uint8_t b) { return b == gz_member_head[i]; });
            if (head == HEAD_NO)
                return walk_found_end(file, walk->member_end);
            if (head == HEAD_UNSURE)
                break;
            if (inflateReset(&inflater->z) != Z_OK)
                return gz_give_up(file, walk, inflater);
            walk->phase = GZ_INFLATING;
            walk_no_end(file);
        }
        z_stream *z = &inflater->z;
        const uint64_t avail = w.end() - at;
        z->next_in = const_cast<uint8_t *>(w.at(at));
        z->avail_in = static_cast<uInt>(avail);
        // Until the input is used up, and while output is still pending (the member's
        // end may lie behind it).
        int r;
        bool too_much = false;
        do {
            z->next_out = inflater->out;
            z->avail_out = sizeof(inflater->out);
            r = inflate(z, Z_NO_FLUSH);
            too_much = uint64_t{z->total_out} > gz_ratio_limit * uint64_t{z->total_in} + gz_output_allowance;
        } while (r == Z_OK && !too_much && (z->avail_in != 0 || z->avail_out == 0));
        if (too_much)
            return gz_give_up(file, walk, inflater);
        at += avail - z->avail_in;
        if (r == Z_STREAM_END) {
            walk->member_end = at;
            walk->phase = GZ_BETWEEN;
            // Until the next bytes tell, the file ends here.
            file->expected_size = at;
            file->final_check = final_check_expected_size;
            // A member that ends with the block leaves nothing to look at: the file
            // ends here, and a member in the next block is a file of its own.
            if (at == w.end())
                return walk_found_end(file, at);
            continue;
        }
        if (r != Z_OK && r != Z_BUF_ERROR)
            return gz_give_up(file, walk, inflater);
    }
    walk->fed = at;
    inflater->fed = at;
    return DC_CONTINUE;
}
