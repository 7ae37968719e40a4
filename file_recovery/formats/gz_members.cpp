// Where a gzip file ends: its members are inflated as their blocks pass (zlib checks
// each trailer's CRC-32 and length), and a member followed at once by another one goes
// on into it. The file ends after the last member. A stream that doesn't inflate or
// whose trailer doesn't match keeps no end and runs to the next file found.
#include "file_recovery/formats/archives.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/inflate_stream.h"

namespace {

enum : uint8_t { GZ_INFLATING, GZ_BETWEEN, GZ_NO_END };

struct gz_walk_t {
    inflate_claim_t claim; // the thread's inflate stream this file's state is in
    uint64_t member_end;   // end of the last whole member
    uint8_t phase;
};

const uint8_t gz_member_head[] = {0x1F, 0x8B, 0x08};

int gz_give_up(carved_file_t *file, gz_walk_t *walk)
{
    inflate_claim_drop(&walk->claim);
    return walk_give_up(file, &walk->phase, uint8_t{GZ_NO_END});
}

} // namespace

int block_check_gz(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    gz_walk_t *walk = carved_file_state<gz_walk_t>(file);
    if (file->size != 0 && walk->phase == GZ_NO_END)
        return DC_CONTINUE;
    const block_window_t w = block_window(buffer, buffer_size, file);
    if (file->size == 0) {
        *walk = gz_walk_t{};
        // gzip members: 15-bit window, gzip header and trailer.
        if (!inflate_claim_start(&walk->claim, 15 + 16, 0))
            return gz_give_up(file, walk);
        walk->phase = GZ_INFLATING;
        walk_no_end(file);
    } else if (!inflate_claim_holds(&walk->claim) || !w.holds(walk->claim.fed, 0)) {
        return gz_give_up(file, walk);
    }

    uint64_t at = walk->claim.fed;
    while (at < w.end()) {
        if (walk->phase == GZ_BETWEEN) {
            const int head = head_at(w, at, sizeof(gz_member_head),
                                     [](uint64_t i, uint8_t b) { return b == gz_member_head[i]; });
            if (head == HEAD_NO)
                return walk_found_end(file, walk->member_end);
            if (head == HEAD_UNSURE)
                break;
            if (!inflate_claim_restart(&walk->claim))
                return gz_give_up(file, walk);
            walk->phase = GZ_INFLATING;
            walk_no_end(file);
        }
        uint64_t used = 0;
        const inflate_result_t r = inflate_claim_feed(&walk->claim, w.at(at), w.end() - at, &used);
        at += used;
        if (r == INFLATE_BAD)
            return gz_give_up(file, walk);
        if (r == INFLATE_MORE && used == 0)
            break; // nothing taken: the next window goes on
        if (r == INFLATE_END) {
            walk->member_end = at;
            walk->phase = GZ_BETWEEN;
            // Until the next bytes tell, the file ends here.
            file->expected_size = at;
            file->final_check = final_check_expected_size;
            // A member that ends with the block leaves nothing to look at: the file
            // ends here, and a member in the next block is a file of its own.
            if (at == w.end())
                return walk_found_end(file, at);
        }
    }
    return DC_CONTINUE;
}
