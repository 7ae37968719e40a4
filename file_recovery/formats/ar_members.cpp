// Where a Unix archive (a static library, a Debian package) ends: its members are
// walked header by header, each 60-byte header giving its data's size in decimal, the
// data padded to an even length. The archive ends where the next even offset holds no
// member header (no header terminator there). While the walk follows the members,
// what lies inside them (a package's compressed tars, a library's objects, a text
// member) starts no file and ends none. A member header whose fields don't read
// leaves the archive without an end: it runs to the next file found.
#include "file_recovery/formats/archives.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/format_read.h"

namespace {

const uint64_t ar_magic_size = 8; // "!<arch>\n"
const uint64_t ar_header_size = 60;

struct ar_walk_t {
    uint64_t next; // file offset of the next member header
    uint8_t no_end;
};

// True when the n bytes at p are a number field: digits and spaces only (the long-name
// table leaves its date, owner and mode blank).
bool ar_number_field(const uint8_t *p, unsigned n)
{
    for (unsigned i = 0; i < n; i++)
        if (!is_digit(p[i]) && p[i] != ' ')
            return false;
    return true;
}

// What stands at a member header's place: a member (*size gets its data's size), no
// header (the terminator isn't there: the archive ended before it), or a header whose
// number fields (date, owner, group, mode; the size, digits padded with spaces) don't
// read, which the walk can't follow.
enum ar_place_t { AR_MEMBER, AR_NO_HEADER, AR_DAMAGED };
ar_place_t ar_member_size(const uint8_t *header, uint64_t *size)
{
    if (header[58] != '`' || header[59] != '\n')
        return AR_NO_HEADER;
    if (!ar_number_field(header + 16, 32))
        return AR_DAMAGED;
    const uint8_t *field = header + 48;
    unsigned i = 0;
    while (i < 10 && field[i] == ' ')
        i++;
    const unsigned first = i;
    uint64_t v = 0;
    for (; i < 10 && is_digit(field[i]); i++)
        v = v * 10 + (field[i] - '0');
    if (i == first)
        return AR_DAMAGED;
    for (; i < 10; i++)
        if (field[i] != ' ')
            return AR_DAMAGED;
    *size = v;
    return AR_MEMBER;
}

// The walk has lost the members: nothing is held any more, and no end is known.
int ar_lost(carved_file_t *file, ar_walk_t *walk)
{
    return walk_give_up(file, &walk->no_end, uint8_t{1});
}

} // namespace

int block_check_ar(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    ar_walk_t *walk = carved_file_state<ar_walk_t>(file);
    if (file->size == 0) {
        *walk = ar_walk_t{ar_magic_size, 0};
        walk_no_end(file);
    }
    if (walk->no_end != 0)
        return DC_CONTINUE;
    const block_window_t w = block_window(buffer, buffer_size, file);
    // Blocks the file skipped took the next header with them.
    if (w.before(walk->next))
        return ar_lost(file, walk);
    while (w.holds(walk->next, ar_header_size)) {
        uint64_t size = 0;
        const ar_place_t place = ar_member_size(w.at(walk->next), &size);
        if (place == AR_DAMAGED)
            return ar_lost(file, walk);
        if (place == AR_NO_HEADER) {
            // The archive ended with the member before (the header check saw the first
            // one's terminator).
            return walk_found_end(file, walk->next);
        }
        // Ten digits at most, from a header in the window: the sum can't wrap.
        walk->next += ar_header_size + size + (size & 1);
    }
    // The blocks up to the next member's header are the members' content; a block that
    // starts at that header is the archive's when the walk takes a header there, else
    // it is searched, as the archive may end there.
    walk_holds_to(file, walk->next, walk_trial_takes);
    return DC_CONTINUE;
}
