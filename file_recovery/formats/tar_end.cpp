// Where a tar archive ends: its member headers are walked (each checked by its
// checksum, its data skipped by its size) to the end-of-archive marker, two zero
// records. While the walk follows the members, what lies before the next header is a
// member's data (a whole file, and what that file holds): the header search passes
// over it. The archiver pads the archive with zeros to its record size; those zeros
// belong to the file when they are there. A header that doesn't check, or a lone zero
// record, leaves the archive without an end: it runs to the next file found.
#include "file_recovery/carve/tar_header.h"
#include "file_recovery/formats/archives.h"
#include "file_recovery/formats/block_window.h"

#include <cstring>

namespace {

const uint64_t tar_block = 512;
// The archivers' default record: 20 blocks.
const uint64_t tar_record = 20 * tar_block;

struct tar_walk_t {
    uint64_t next;       // file offset of the next header (past the marker: of the padding still to check)
    uint64_t marker_end; // after the end-of-archive marker, 0 until it is seen
    uint8_t zero_records; // zero records just seen (0 or 1)
    uint8_t no_end;
};

// The member's data size: octal, or big-endian binary after a 0x80 first byte (large
// members). False when the field holds neither or a negative number.
bool tar_size(const uint8_t *header, uint64_t *size)
{
    const uint8_t *field = header + 124;
    if (field[0] == 0x80) {
        uint64_t v = 0;
        for (unsigned i = 1; i < 12; i++) {
            if (v > (UINT64_MAX >> 8))
                return false;
            v = v << 8 | field[i];
        }
        *size = v;
        return true;
    }
    return tar_octal(field, 12, size);
}

bool all_zero(const uint8_t *p, uint64_t n)
{
    for (uint64_t i = 0; i < n; i++)
        if (p[i] != 0)
            return false;
    return true;
}

// The walk's record check: a member header it takes there, or the end-of-archive marker
// with both its zero records in view (one zero record is no proof: free space is often
// zeros).
bool tar_record_taken(const uint8_t *previous, const uint8_t *block, uint32_t blocksize, const carved_file_t *file)
{
    const block_window_t w = block_window(walk_trial_window(previous, block, blocksize), 2 * blocksize, file);
    const uint64_t record = file->inside_end;
    if (!w.holds(record, tar_block))
        return false;
    const bool zeros = all_zero(w.at(record), tar_block);
    static thread_local carved_file_t trial;
    const int r = walk_trial_run(previous, block, blocksize, file, &trial);
    const tar_walk_t *walk = carved_file_state<tar_walk_t>(&trial);
    if (walk->no_end != 0)
        return false;
    return zeros ? walk->marker_end != 0 : walk_trial_took(&trial, r, record);
}

} // namespace

int block_check_tar(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    tar_walk_t *walk = carved_file_state<tar_walk_t>(file);
    if (file->size == 0) {
        *walk = tar_walk_t{};
        walk_no_end(file);
    }
    if (walk->no_end != 0)
        return DC_CONTINUE;
    const block_window_t w = block_window(buffer, buffer_size, file);
    while (walk->marker_end == 0 && w.holds(walk->next, tar_block)) {
        const uint8_t *header = w.at(walk->next);
        if (all_zero(header, tar_block)) {
            walk->zero_records++;
            walk->next += tar_block;
            if (walk->zero_records == 2) {
                walk->marker_end = walk->next;
                // Until the padding is seen, the archive ends after its marker.
                file->expected_size = walk->marker_end;
                file->final_check = final_check_expected_size;
            }
            continue;
        }
        uint64_t size = 0;
        if (walk->zero_records != 0 || !tar_checksum_holds(header) || !tar_size(header, &size))
            return walk_give_up(file, &walk->no_end, uint8_t{1});
        // A directory's size, when one is given, is no data that follows.
        const uint64_t data = header[156] == '5' ? 0 : (size + tar_block - 1) / tar_block * tar_block;
        if (size > UINT64_MAX - tar_block || !cursor_advance(&walk->next, tar_block) ||
            !cursor_advance(&walk->next, data))
            return walk_give_up(file, &walk->no_end, uint8_t{1});
    }
    if (walk->marker_end == 0) {
        walk_holds_to(file, walk->next, tar_record_taken);
        return DC_CONTINUE;
    }
    walk_holds_nothing(file);

    // The padding to the record size: zeros as far as the window shows them.
    const uint64_t padded = (walk->marker_end + tar_record - 1) / tar_record * tar_record;
    const uint64_t upto = padded < w.end() ? padded : w.end();
    if (walk->next < upto && w.holds(walk->next, upto - walk->next)) {
        if (!all_zero(w.at(walk->next), upto - walk->next))
            return walk_found_end(file, walk->marker_end);
        walk->next = upto;
    }
    if (walk->next >= padded)
        return walk_found_end(file, padded);
    return DC_CONTINUE;
}
