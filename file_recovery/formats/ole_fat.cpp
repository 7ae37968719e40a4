// Reading a written compound document: its sector allocation table, its streams, and
// the final check that takes the document's length from the table.
#include "file_recovery/formats/ole.h"

#include "file_recovery/formats/format_read.h"

// Fails unless [off, off + n) lies within the written bytes and the whole count is read.
static bool ole_read_at(FILE *f, uint64_t written, uint64_t off, void *buffer, uint64_t n)
{
    return in_bounds(written, off, n) && file_read_at(f, off, buffer, n) == static_cast<int64_t>(n);
}

// The FAT sector numbers: the header's, then those of the DIFAT sectors.
static bool ole_fat_sector_numbers(FILE *f, uint64_t written, const ole_header_t *header,
                                   std::vector<uint32_t> *numbers)
{
    const uint32_t F = header->fat_sectors;
    numbers->clear();
    // The header's DIFAT array supplies the first numbers; the rest come from DIFAT sectors.
    for (uint32_t k = 0; k < F && k < OLE_HEADER_DIFAT; k++)
        numbers->push_back(load_u32(header->difat + 4 * k));
    const uint64_t sector_size = uint64_t{1} << header->shift;
    std::vector<uint8_t> sector(sector_size);
    uint32_t s = header->first_difat;
    // At most D sectors: the chain can't loop for longer.
    for (uint32_t d = 0; numbers->size() < F && d < header->difat_sectors; d++) {
        // A free or end-of-chain link met while numbers are still missing fails the whole table.
        if (s == OLE_FREE_SECTOR || s == OLE_END_OF_CHAIN ||
            !ole_read_at(f, written, ole_sector_offset(s, header->shift), sector.data(), sector_size))
            return false;
        // Each DIFAT sector lists sector_size / 4 - 1 numbers; its last word links to the next
        // DIFAT sector. Shift 9 gives 127 numbers per sector.
        for (uint64_t w = 0; w + 1 < sector_size / 4 && numbers->size() < F; w++)
            numbers->push_back(load_u32(sector.data() + 4 * w));
        s = load_u32(sector.data() + sector_size - 4);
    }
    // Succeeds only when exactly F numbers were collected.
    return numbers->size() == F;
}

// Concatenates the words of the FAT sectors in listed order, so entry i names the sector after
// sector i. Two FAT sectors of 512 bytes give 256 entries.
bool ole_read_fat(FILE *f, uint64_t written, const ole_header_t *header, std::vector<uint32_t> *fat)
{
    const uint64_t sector_size = uint64_t{1} << header->shift;
    // The table can't be larger than the file: checked before anything is allocated.
    if (uint64_t{header->fat_sectors} * sector_size > written)
        return false;
    std::vector<uint32_t> numbers;
    if (!ole_fat_sector_numbers(f, written, header, &numbers))
        return false;
    std::vector<uint8_t> sector(sector_size);
    fat->clear();
    fat->reserve(numbers.size() * sector_size / 4);
    for (uint32_t s : numbers) {
        if (!ole_read_at(f, written, ole_sector_offset(s, header->shift), sector.data(), sector_size))
            return false;
        for (uint64_t w = 0; w < sector_size / 4; w++)
            fat->push_back(load_u32(sector.data() + 4 * w));
    }
    return true;
}

// Follows the chain from first and copies size bytes, the last sector only in part: size 1000 with
// 512-byte sectors reads 512, then 488 bytes.
bool ole_read_sector(FILE *f, uint64_t written, const std::vector<uint32_t> &fat, uint32_t shift, uint32_t first,
                     uint64_t size, std::vector<uint8_t> *out)
{
    const uint64_t sector_size = uint64_t{1} << shift;
    // Rejecting an oversized size before assign keeps a bad length from allocating.
    if (size > written)
        return false;
    out->assign(size, 0);
    uint32_t s = first;
    // A chain visits each sector once at most.
    for (uint64_t done = 0, visits = 0; done < size; done += sector_size, visits++) {
        // Fails when the chain leaves the table or runs for more steps than the table has entries.
        if (s >= fat.size() || visits >= fat.size())
            return false;
        const uint64_t n = size - done < sector_size ? size - done : sector_size;
        if (!ole_read_at(f, written, ole_sector_offset(s, shift), out->data() + done, n))
            return false;
        s = fat[s];
    }
    return true;
}

// Length the table gives: up to the end of its highest used sector.
static uint64_t ole_length_from_fat(const std::vector<uint32_t> &fat, uint32_t shift)
{
    // Free entries at the table's end are dropped; entry 0 is always kept.
    uint64_t last = fat.size() - 1;
    while (last > 0 && fat[last] == OLE_FREE_SECTOR)
        last--;
    // Sector last ends where sector last + 1 begins, and the header takes the first sector-sized
    // slot. With shift 9 and last = 10, the length is 12 * 512 = 6144.
    return (last + 2) << shift;
}

// True when every directory entry's stream fits the table and the length.
static bool ole_directory_fits(FILE *f, uint64_t written, const ole_header_t *header, const std::vector<uint32_t> &fat,
                               uint64_t length)
{
    const uint64_t sector_size = uint64_t{1} << header->shift;
    const uint64_t N = fat.size();
    std::vector<uint8_t> sector(sector_size);
    uint32_t s = header->first_dir;
    // A stream is skipped when it is unused or has start 0 or size 0. visits caps the walk at the
    // table's size, so a looping chain still ends.
    for (uint64_t visits = 0; s < N && visits < N; visits++) {
        if (!ole_read_at(f, written, ole_sector_offset(s, header->shift), sector.data(), sector_size))
            return false;
        for (uint64_t e = 0; e + OLE_DIR_ENTRY_SIZE <= sector_size; e += OLE_DIR_ENTRY_SIZE) {
            const uint8_t *entry = sector.data() + e;
            const uint32_t start = load_u32(entry + 116);
            const uint32_t size = load_u32(entry + 120);
            if (entry[66] == 0 || start == 0 || size == 0)
                continue;
            // Only streams at or above the cutoff have a start that indexes the FAT; any stream
            // larger than the document fails.
            if ((size >= header->mini_cutoff && start > N) || size > length)
                return false;
        }
        s = fat[s];
    }
    return true;
}

// Size is zeroed first, so every failed check leaves the carved file with size 0. Size becomes the
// FAT's length only when at least that many bytes were written and the directory fits.
void final_check_doc(carved_file_t *file)
{
    const uint64_t written = file->size;
    file->size = 0;
    uint8_t head[OLE_HEADER_SIZE];
    ole_header_t header;
    if (!ole_read_at(file->handle, written, 0, head, sizeof(head)) || !ole_header_read(head, sizeof(head), &header))
        return;
    std::vector<uint32_t> fat;
    if (!ole_read_fat(file->handle, written, &header, &fat))
        return;
    const uint64_t length = ole_length_from_fat(fat, header.shift);
    if (written < length || !ole_directory_fits(file->handle, written, &header, fat, length))
        return;
    file->size = length;
}
