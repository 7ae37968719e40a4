// A ZIP archive's records followed as the blocks pass. The walk knows where each entry's
// data lies, so the block check can tell the header search which blocks are the
// archive's own content: a picture stored in a document, an archive stored in an
// archive, starts nothing there. A record the walk can't read (damage, a foreign
// block) loses it for good, and the archive is then followed as before.
#include "file_recovery/formats/zip.h"

#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/format_read.h"

#include <cstring>

namespace {

const uint8_t zip_descriptor_magic[] = {'P', 'K', 0x07, 0x08};

// Fixed parts of the records, signature included.
const uint64_t zip_local_size = 30;
const uint64_t zip_central_size = 46;
const uint64_t zip_signature_size = 6;
const uint64_t zip64_end_head = 12; // signature and the record's own size
const uint64_t zip64_locator_size = 20;
const uint64_t zip_descriptor_size = 16;
const uint64_t zip64_descriptor_size = 24;

struct zip_entries_t {
    uint64_t next;       // file offset of the next record
    uint64_t data_start; // the last entry's data
    uint64_t search_from; // while searching: where the descriptor search goes on
    uint8_t searching;   // the entry's data runs to a descriptor not yet seen
    uint8_t sizes64;     // the last entry's sizes are ZIP64 ones (so are its descriptor's)
    uint8_t lost;
    uint8_t ended;       // the end record was reached
};

// Looks for the descriptor that closes the data of unknown length: the first one whose
// compressed size (32 or 64 bits) is the data's length. True with the walk's next record
// on it; false when the search goes on in the next window.
bool zip_descriptor_found(const block_window_t &w, zip_entries_t *walk)
{
    uint64_t p = walk->search_from;
    while (w.holds(p, sizeof(zip_descriptor_magic))) {
        const uint8_t *from = w.at(p);
        const void *hit = memmem(from, w.end() - p, zip_descriptor_magic, sizeof(zip_descriptor_magic));
        if (hit == nullptr) {
            // A signature cut by the window's end is seen whole in the next one.
            p = w.end() - (sizeof(zip_descriptor_magic) - 1);
            break;
        }
        p += static_cast<uint64_t>(static_cast<const uint8_t *>(hit) - from);
        if (!w.holds(p, zip64_descriptor_size))
            break; // both forms are judged once the window holds them
        const uint64_t length = p - walk->data_start;
        if (load_u32(w.at(p) + 8) == length || load_u64(w.at(p) + 8) == length) {
            walk->next = p;
            walk->searching = 0;
            return true;
        }
        p++;
    }
    walk->search_from = p;
    return false;
}

// One record at the walk's position, its signature in view. Moves the position past
// it and returns DC_CONTINUE, or WALK_WAIT until the window holds what it needs to
// read, or DC_ERROR when the walk is lost.
int zip_entries_step(const block_window_t &w, zip_entries_t *walk)
{
    const uint64_t at = walk->next;
    const uint8_t *r = w.at(at);
    if (r[0] != 'P' || r[1] != 'K')
        return DC_ERROR;
    uint64_t length = 0;
    switch (load_u16(r + 2)) {
    case 0x0403: { // local header
        if (!w.holds(at, zip_local_size))
            return WALK_WAIT;
        const uint16_t flags = load_u16(r + 6);
        const uint16_t method = load_u16(r + 8);
        uint64_t compressed = load_u32(r + 18);
        walk->sizes64 = compressed == 0xFFFFFFFF;
        // Stored data is its own size twice over: a size that disagrees is damage, and
        // the walk would vouch for blocks that are not the entry's.
        if (method == 0 && (flags & 0x09) == 0 && compressed != load_u32(r + 22))
            return DC_ERROR;
        const uint64_t extra_at = at + zip_local_size + load_u16(r + 26);
        const uint16_t extra_length = load_u16(r + 28);
        if (compressed == 0xFFFFFFFF) {
            if (!w.holds(extra_at, extra_length))
                return WALK_WAIT;
            if (!zip64_extra_compressed_size(w.at(extra_at), extra_length, &compressed))
                return DC_ERROR;
        }
        walk->data_start = extra_at + extra_length;
        walk->next = walk->data_start;
        if (!cursor_advance(&walk->next, compressed))
            return DC_ERROR;
        // Deflated data written as a stream: its length is in the descriptor after it.
        if ((flags & 0x08) != 0 && (method == 8 || method == 9)) {
            walk->searching = 1;
            walk->search_from = walk->next;
        }
        return DC_CONTINUE;
    }
    case 0x0201: // central directory header
        if (!w.holds(at, zip_central_size))
            return WALK_WAIT;
        length = zip_central_size + uint64_t{load_u16(r + 28)} + load_u16(r + 30) + load_u16(r + 32);
        break;
    case 0x0505: // digital signature
        if (!w.holds(at, zip_signature_size))
            return WALK_WAIT;
        length = zip_signature_size + load_u16(r + 4);
        break;
    case 0x0606: // ZIP64 end record
        if (!w.holds(at, zip64_end_head))
            return WALK_WAIT;
        length = load_u64(r + 4);
        if (!cursor_advance(&length, zip64_end_head))
            return DC_ERROR;
        break;
    case 0x0706:
        length = zip64_locator_size;
        break;
    case 0x0807: { // data descriptor
        if (!w.holds(at, zip64_descriptor_size))
            return WALK_WAIT;
        // Sizes of 64 bits after an entry with ZIP64 sizes, else of 32; the other form is
        // tried too, as writers differ. Its compressed size is the data's length.
        const uint64_t data = at - walk->data_start;
        const bool fits32 = load_u32(r + 8) == data, fits64 = load_u64(r + 8) == data;
        if (walk->sizes64 != 0 ? fits64 : fits32)
            length = walk->sizes64 != 0 ? zip64_descriptor_size : zip_descriptor_size;
        else if (walk->sizes64 != 0 ? fits32 : fits64)
            length = walk->sizes64 != 0 ? zip_descriptor_size : zip64_descriptor_size;
        else
            return DC_ERROR;
        break;
    }
    case 0x0605: // end record: the archive's end, which the end search confirms
        walk->ended = 1;
        return DC_CONTINUE;
    default:
        return DC_ERROR;
    }
    return cursor_advance(&walk->next, length) ? DC_CONTINUE : DC_ERROR;
}

} // namespace

// The walk's record check: a trial of the walk on a copy of the record reads the record
// it waits for and goes on past it (to the next record, into data whose length a
// descriptor gives, or to the end record).
static bool zip_record_taken(const uint8_t *previous, const uint8_t *block, uint32_t blocksize,
                             const carved_file_t *file)
{
    static thread_local carved_file_t trial;
    carved_file_copy(&trial, file);
    // Past the archive's first byte: where it began plays no part.
    zip_entries_follow(walk_trial_window(previous, block, blocksize), 2 * blocksize, &trial, 0);
    const zip_entries_t *walk = carved_file_state<zip_entries_t>(&trial);
    return walk->lost == 0 && (walk->ended != 0 || walk->searching != 0 || walk->next > file->inside_end);
}

void zip_entries_follow(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file, uint64_t base)
{
    zip_entries_t *walk = carved_file_state<zip_entries_t>(file);
    if (file->size == 0) {
        *walk = zip_entries_t{};
        walk->next = base;
    }
    const block_window_t w = block_window(buffer, buffer_size, file);
    while (walk->lost == 0 && walk->ended == 0) {
        // What left the window unread (blocks the file skipped) can't be read any more.
        if (walk->searching != 0 && w.before(walk->search_from)) {
            walk->lost = 1;
            break;
        }
        if (walk->searching != 0 && !zip_descriptor_found(w, walk))
            break;
        if (w.before(walk->next)) {
            walk->lost = 1;
            break;
        }
        if (!w.holds(walk->next, 4))
            break;
        const int step = zip_entries_step(w, walk);
        if (step == DC_ERROR)
            walk->lost = 1;
        if (step != DC_CONTINUE)
            break;
    }
    if (walk->lost == 0 && walk->ended == 0 && walk->searching == 0)
        walk_holds_to(file, walk->next, zip_record_taken);
    else
        walk_holds_nothing(file);
}
