// LHA archives: one signature per compression method; the header test depends on the
// header level. No archive length: the members are walked by their headers' sizes and
// packed sizes to the archive's end mark, a zero byte where the next header would
// start. A header that doesn't fit the format (level 0 and 1 headers carry a checksum)
// leaves the archive without an end: it runs until another header. While the walk
// follows the members, what lies before the next header is a member's data (a stored
// file, and what that file holds) and starts nothing.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/archives.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

#include <cstring>

namespace {

struct lzh_walk_t {
    uint64_t next; // file offset of the next member header
    uint8_t no_end;
};

// The whole member (header and packed data) whose header is at p, 0 when it is no
// member header; *need gets the header bytes to see first when they aren't in avail.
uint64_t lzh_member(const uint8_t *p, uint64_t avail, uint64_t *need)
{
    *need = 22;
    if (avail < 22)
        return 0;
    if (p[2] != '-' || p[3] != 'l' || p[6] != '-')
        return 0;
    const uint64_t packed = load_u32(p + 7);
    if (p[20] == 2) {
        const uint64_t header = load_u16(p);
        return header >= 26 ? header + packed : 0;
    }
    if (p[20] > 1)
        return 0;
    // Levels 0 and 1: the size of the header after its first two bytes, and the sum
    // of those bytes.
    const uint64_t header = uint64_t{p[0]} + 2;
    *need = header;
    if (avail < header)
        return 0;
    uint8_t sum = 0;
    for (uint64_t i = 2; i < header; i++)
        sum = static_cast<uint8_t>(sum + p[i]);
    return sum == p[1] ? header + packed : 0;
}

} // namespace

int block_check_lzh(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    lzh_walk_t *walk = carved_file_state<lzh_walk_t>(file);
    if (file->size == 0) {
        *walk = lzh_walk_t{};
        walk_no_end(file);
    }
    if (walk->no_end != 0)
        return DC_CONTINUE;
    const block_window_t w = block_window(buffer, buffer_size, file);
    while (w.holds(walk->next, 1)) {
        const uint8_t *p = w.at(walk->next);
        if (p[0] == 0)
            return walk_found_end(file, walk->next + 1);
        const uint64_t avail = w.end() - walk->next;
        uint64_t need = 0;
        const uint64_t member = lzh_member(p, avail, &need);
        if (member == 0 && avail < need)
            break; // the next window shows the whole header
        if (member == 0 || !cursor_advance(&walk->next, member))
            return walk_give_up(file, &walk->no_end, uint8_t{1});
    }
    walk_holds_to(file, walk->next, walk_trial_takes);
    return DC_CONTINUE;
}

static const char *const lzh_methods[] = {"-lh0-", "-lh1-", "-lh2-", "-lh3-", "-lh4-", "-lh5-",
                                          "-lh6-", "-lh7-", "-lhd-", "-lzs-", "-lz4-"};

int header_check_lzh(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    if (buffer_size < 22)
        return 0;
    rename_t rename = nullptr;
    switch (buffer[20]) {
    case 0:
        // The header's size counts the name.
        if (buffer[0] != buffer[21] + 22)
            return 0;
        rename = rename_lzh;
        break;
    case 1:
        if (buffer[19] != 0x20)
            return 0;
        break;
    case 2:
        break;
    default:
        return 0;
    }
    format_accept(new_file, "lzh");
    new_file->rename = rename;
    new_file->block_check = block_check_lzh;
    return 1;
}

void rename_lzh(const char *path)
{
    uint8_t head[512];
    const size_t got = written_file_head(path, head, sizeof(head));
    if (got < 22)
        return;
    // The stored name, up to its extension.
    const size_t room = got - 22 < head[21] ? got - 22 : head[21];
    size_t n = 0;
    while (n < room && head[22 + n] != 0 && head[22 + n] != '.')
        n++;
    rename_file_with_text(path, reinterpret_cast<const char *>(head + 22), static_cast<uint32_t>(n), 0, nullptr, 1,
                          0);
}

void register_signatures_lzh(format_stat_t *stat)
{
    for (const char *method : lzh_methods)
        register_signature(2, method, static_cast<uint32_t>(strlen(method)), header_check_lzh, stat);
}

const format_desc_t format_lzh = {"lzh", "lzh/LArc archive", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1,
                                  register_signatures_lzh};
