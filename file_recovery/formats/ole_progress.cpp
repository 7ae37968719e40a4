// Ending a compound document on the scan road. The document's length is where its
// highest used sector ends, which only the sector allocation table tells; its sectors
// (the FAT sectors) may lie anywhere in the file. The header lists the first 109 of
// them and DIFAT sectors the rest, so the block check reads the DIFAT and FAT sectors
// as their blocks pass. Once every FAT sector was seen the expected size is known.
// A FAT or DIFAT sector that passed before its number was known leaves the document to
// grow as files without an end do.
#include "file_recovery/formats/ole.h"

#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

#include <unordered_map>

// The document in progress on this thread.
struct ole_progress_t {
    bool active;
    uint64_t start;                                // where it begins on the disk
    uint32_t shift;
    uint32_t fat_sectors;                          // F
    std::unordered_map<uint32_t, uint32_t> fat_at; // FAT sector number -> its place k
    std::vector<uint32_t> fat_bytes_seen;          // per place
    uint32_t fat_complete;                         // FAT sectors wholly seen
    uint32_t difat_sector;                         // the next DIFAT sector, when one is due
    bool difat_due;
    uint32_t difat_index;                          // its place in the DIFAT chain
    uint32_t difat_left;                           // DIFAT sectors the header announces still to come
    uint64_t highest_used;                         // highest used entry (0: none above entry 0)
};

static thread_local ole_progress_t ole_progress;

// FAT places the DIFAT sector at chain place i lists, after the header's 109.
static uint64_t ole_difat_first_place(uint32_t index, uint32_t shift)
{
    return OLE_HEADER_DIFAT + uint64_t{index} * ((1u << shift) / 4 - 1);
}

// Takes FAT sector number s for place k; false when it can't be followed (it passed
// already, at or before `position`, or it was listed twice).
static bool ole_learn_fat_sector(ole_progress_t *p, uint32_t k, uint32_t s, uint64_t position)
{
    if (ole_sector_offset(s, p->shift) <= position)
        return false;
    return p->fat_at.emplace(s, k).second;
}

static void ole_set_next_difat(ole_progress_t *p, uint32_t s, uint64_t position)
{
    p->difat_due = false;
    if (p->difat_left == 0 || ole_difat_first_place(p->difat_index, p->shift) >= p->fat_sectors)
        return;
    if (s == OLE_END_OF_CHAIN || s == OLE_FREE_SECTOR || ole_sector_offset(s, p->shift) <= position) {
        // FAT sectors are still to be listed but their DIFAT sector can't be read.
        p->active = false;
        return;
    }
    p->difat_sector = s;
    p->difat_due = true;
}

void ole_progress_start(const ole_header_t *header, uint64_t start)
{
    ole_progress_t *p = &ole_progress;
    p->active = true;
    p->start = start;
    p->shift = header->shift;
    p->fat_sectors = header->fat_sectors;
    p->fat_at.clear();
    p->fat_bytes_seen.assign(header->fat_sectors, 0);
    p->fat_complete = 0;
    p->highest_used = 0;
    p->difat_index = 0;
    p->difat_left = header->difat_sectors;
    const uint32_t listed = header->fat_sectors < OLE_HEADER_DIFAT ? header->fat_sectors : OLE_HEADER_DIFAT;
    for (uint32_t k = 0; k < listed && p->active; k++)
        p->active = ole_learn_fat_sector(p, k, load_u32(header->difat + 4 * k), 0);
    ole_set_next_difat(p, header->first_difat, 0);
}

// The words of one sector's part [from, to) (file offsets) that lies in the window.
static void ole_read_fat_part(ole_progress_t *p, uint32_t k, uint64_t sector_start, uint64_t from, uint64_t to,
                              const uint8_t *window, uint64_t window_start)
{
    const uint64_t per_sector = (uint64_t{1} << p->shift) / 4;
    for (uint64_t at = from; at < to; at += 4) {
        const uint64_t entry = k * per_sector + (at - sector_start) / 4;
        if (entry >= 1 && entry > p->highest_used && load_u32(window + (at - window_start)) != OLE_FREE_SECTOR)
            p->highest_used = entry;
    }
    p->fat_bytes_seen[k] += static_cast<uint32_t>(to - from);
    if (p->fat_bytes_seen[k] == (1u << p->shift))
        p->fat_complete++;
}

static void ole_read_difat_part(ole_progress_t *p, uint64_t sector_start, uint64_t from, uint64_t to,
                                const uint8_t *window, uint64_t window_start)
{
    const uint64_t per_sector = (uint64_t{1} << p->shift) / 4;
    const uint64_t first_place = ole_difat_first_place(p->difat_index, p->shift);
    for (uint64_t at = from; at < to && p->active; at += 4) {
        const uint64_t word = (at - sector_start) / 4;
        const uint32_t value = load_u32(window + (at - window_start));
        if (word + 1 < per_sector) {
            const uint64_t k = first_place + word;
            if (k < p->fat_sectors)
                p->active = ole_learn_fat_sector(p, static_cast<uint32_t>(k), value, at);
        } else {
            p->difat_index++;
            p->difat_left--;
            ole_set_next_difat(p, value, at);
        }
    }
}

int block_check_doc(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    ole_progress_t *p = &ole_progress;
    if (!p->active || p->start != file->location.start)
        return DC_CONTINUE;
    const uint64_t B = buffer_size / 2;
    const uint64_t S = file->size;
    const uint64_t sector_size = uint64_t{1} << p->shift;
    const uint8_t *window = buffer;
    const uint64_t window_start = S - B; // file offset of window index 0 (wraps below 0; only differences count)
    // The sectors that overlap the new block [S, S + B), the header excepted.
    for (uint64_t sector_start = S / sector_size * sector_size; sector_start < S + B && p->active;
         sector_start += sector_size) {
        if (sector_start == 0)
            continue;
        const uint64_t number = (sector_start >> p->shift) - 1;
        if (number > 0xFFFFFFFDu)
            break;
        const uint64_t from = sector_start > S ? sector_start : S;
        const uint64_t to = sector_start + sector_size < S + B ? sector_start + sector_size : S + B;
        if (p->difat_due && number == p->difat_sector) {
            ole_read_difat_part(p, sector_start, from, to, window, window_start);
            continue;
        }
        const auto it = p->fat_at.find(static_cast<uint32_t>(number));
        if (it != p->fat_at.end())
            ole_read_fat_part(p, it->second, sector_start, from, to, window, window_start);
    }
    if (!p->active || p->fat_complete < p->fat_sectors)
        return DC_CONTINUE;
    p->active = false;
    const uint64_t length = (p->highest_used + 2) << p->shift;
    // An end before this block: the table doesn't describe what was carved.
    if (length <= S)
        return DC_CONTINUE;
    file->expected_size = expected_size_clamp(&format_doc, length);
    if (file->expected_size <= S + B)
        return DC_STOP;
    file->block_check = block_check_expected_size;
    return DC_CONTINUE;
}
