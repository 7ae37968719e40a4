// Renaming a written compound document: the whole directory names the application,
// and the summary-information stream gives the application's own name and the title.
#include "file_recovery/formats/ole.h"

#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/formats/format_read.h"

#include <cstdlib>
#include <cstring>

// Seconds from 1601 to 1970.
#define OLE_FILETIME_1970 11644473600ull

static bool ole_text_starts(const uint8_t *text, uint64_t length, const char *prefix)
{
    const uint64_t n = strlen(prefix);
    return length >= n && memcmp(text, prefix, n) == 0;
}

// Exact match: value_length must equal the text's length, NUL included when it is counted.
static bool ole_text_is(const uint8_t *text, uint64_t length, const char *value, uint64_t value_length)
{
    return length == value_length && memcmp(text, value, value_length) == 0;
}

// Application name written as 8-bit text.
static void ole_app_name(const uint8_t *text, uint64_t length, ole_summary_t *summary)
{
    // current is kept so that an Excel name leaves an earlier "sldprt" in place.
    const char *current = summary->extension;
    if (ole_text_starts(text, length, "MicroStation"))
        summary->extension = "dgn";
    else if (ole_text_starts(text, length, "Microsoft Word"))
        summary->extension = "doc";
    else if (ole_text_starts(text, length, "Microsoft Excel")) {
        if (current == nullptr || strcmp(current, "sldprt") != 0)
            summary->extension = "xls";
    } else if (ole_text_starts(text, length, "Microsoft PowerPoint"))
        summary->extension = "ppt";
    else if (ole_text_starts(text, length, "Microsoft Office Word"))
        summary->extension = "doc";
    // The lengths count the terminating NUL.
    else if (ole_text_is(text, length, "TurboCAD for Windows", 21) ||
             ole_text_is(text, length, "TurboCAD pour Windows", 22))
        summary->extension = "tcw";
}

// Reads the first section of a property set. The byte-order mark is at 0, the section offset at 44
// and the property count at section + 4, followed by (id, offset) pairs from section + 8. Ids 18,
// 2 and 13 are the application name, title and last-save time; types 30, 31 and 64 are 8-bit text,
// UTF-16 text and FILETIME.
void ole_parse_summary_props(const uint8_t *stream, uint64_t size, ole_summary_t *summary)
{
    uint32_t section = 0;
    uint32_t count = 0;
    // Any of these reads failing leaves the summary as it was.
    if (!bytes_at(stream, size, 0, "\xFE\xFF", 2) || !read_u32(stream, size, 44, &section) ||
        !read_u32(stream, size, uint64_t{section} + 4, &count))
        return;
    // A title already set by an earlier summary stream is kept.
    bool have_title = summary->title[0] != '\0';
    // count comes from the stream; the pair read at the loop's top ends the loop once pairs run
    // past the stream.
    for (uint64_t i = 0; i < count; i++) {
        const uint64_t pair = uint64_t{section} + 8 + 8 * i;
        uint32_t id = 0;
        uint32_t offset = 0;
        if (!read_u32(stream, size, pair, &id) || !read_u32(stream, size, pair + 4, &offset))
            return;
        const uint64_t value = uint64_t{section} + offset;
        uint32_t type = 0;
        uint32_t length = 0;
        // A value that can't be read skips only this property.
        if (!read_u32(stream, size, value, &type))
            continue;
        // A text is read only as far as the stream holds it.
        const bool text8 = type == 30 && read_u32(stream, size, value + 4, &length);
        const uint64_t text_at = value + 8;
        const uint64_t room = text_at <= size ? size - text_at : 0;
        // The text is cut to what the stream holds: length 20 with 12 bytes left after text_at
        // gives have = 12.
        const uint64_t have = text8 ? (length < room ? length : room) : 0;
        // With no room, have is 0 and text points at the stream start, never past its end.
        const uint8_t *text = room != 0 ? stream + text_at : stream;
        if (id == 18 && text8) {
            ole_app_name(text, have, summary);
        } else if (id == 18 && type == 31 && read_u32(stream, size, value + 4, &length)) {
            static const char delcam[] = "Delcam PowerSHAPE";
            const uint64_t n = sizeof(delcam) - 1;
            bool match = length >= n && in_bounds(size, value + 8, 2 * n);
            for (uint64_t c = 0; match && c < n; c++)
                match = stream[value + 8 + 2 * c] == static_cast<uint8_t>(delcam[c]) &&
                        stream[value + 8 + 2 * c + 1] == 0;
            summary->extension = match ? "psmodel" : nullptr;
        } else if (id == 2 && text8 && !have_title) {
            // The copy is cut so a NUL still fits; strlen later stops at the text's own NUL if it
            // copied one.
            const uint64_t n = have < sizeof(summary->title) - 1 ? have : sizeof(summary->title) - 1;
            memcpy(summary->title, text, n);
            summary->title[n] = '\0';
            have_title = true;
        } else if (id == 13 && type == 64) {
            uint64_t filetime = 0;
            // FILETIME counts 100 ns ticks since 1601, so dividing by 10^7 gives seconds. Only
            // times after 1970 are kept: 116444736010000000 ticks give 11644473601 s, so time
            // becomes 1.
            if (read_u64(stream, size, value + 4, &filetime) && filetime / 10000000 > OLE_FILETIME_1970)
                summary->time = filetime / 10000000 - OLE_FILETIME_1970;
        }
    }
}

// The sectors of the root entry's stream (the mini stream), in order, up to count.
static bool ole_chain(const std::vector<uint32_t> &fat, uint32_t first, uint64_t count, std::vector<uint32_t> *chain)
{
    // Collects count sector numbers along the FAT. Fails when the chain leaves the table, or
    // before it could grow longer than the table.
    chain->clear();
    uint32_t s = first;
    while (chain->size() < count) {
        if (s >= fat.size() || chain->size() >= fat.size())
            return false;
        chain->push_back(s);
        s = fat[s];
    }
    return true;
}

// A stream below the cutoff: 64-byte mini sectors of the mini stream, chained by the
// mini FAT.
static bool ole_read_mini_stream(FILE *f, uint64_t written, const ole_header_t *header,
                                 const std::vector<uint32_t> &fat, uint32_t root_start, uint64_t root_size,
                                 uint32_t start, uint64_t size, std::vector<uint8_t> *out)
{
    // The whole mini FAT is read first, then the root stream's sectors are listed. Mini sector m
    // sits at byte m * 64 of the root stream. With 512-byte sectors, m = 10 gives byte 640, which
    // is offset 128 in root_chain[1].
    const uint64_t sector_size = uint64_t{1} << header->shift;
    const uint64_t mini_fat_bytes = uint64_t{header->mini_fat_sectors} * sector_size;
    std::vector<uint8_t> mini_fat_bytes_read;
    if (mini_fat_bytes > written ||
        !ole_read_sector(f, written, fat, header->shift, header->first_mini_fat, mini_fat_bytes, &mini_fat_bytes_read))
        return false;
    const uint64_t mini_entries = mini_fat_bytes / 4;
    std::vector<uint32_t> root_chain;
    if (!ole_chain(fat, root_start, (root_size + sector_size - 1) / sector_size, &root_chain))
        return false;
    out->assign(size, 0);
    uint32_t m = start;
    for (uint64_t done = 0, visits = 0; done < size; done += 64, visits++) {
        const uint64_t in_mini = uint64_t{m} * 64;
        // in_mini + 64 within root_size keeps in_mini / sector_size below root_chain's length,
        // which is root_size rounded up to whole sectors.
        if (m >= mini_entries || visits >= mini_entries || in_mini + 64 > root_size)
            return false;
        const uint64_t at = ole_sector_offset(root_chain[in_mini / sector_size], header->shift) + in_mini % sector_size;
        const uint64_t n = size - done < 64 ? size - done : 64;
        if (!in_bounds(written, at, n) || file_read_at(f, at, out->data() + done, n) != static_cast<int64_t>(n))
            return false;
        // The next mini sector comes from the mini FAT; the bound check on m happens at the next
        // step.
        m = load_u32(mini_fat_bytes_read.data() + 4 * uint64_t{m});
    }
    return true;
}

void ole_read_summary(FILE *f, uint64_t written, const ole_header_t *header, const std::vector<uint32_t> &fat,
                      uint32_t root_start, uint64_t root_size, uint32_t start, uint64_t size, ole_summary_t *summary)
{
    // 48 bytes are the least that hold the section offset read at 44.
    if (size < 48 || size > OLE_SUMMARY_MAX)
        return;
    std::vector<uint8_t> stream;
    // Streams below the cutoff live in the mini stream; the others follow the FAT directly.
    const bool read = size < header->mini_cutoff
                          ? ole_read_mini_stream(f, written, header, fat, root_start, root_size, start, size, &stream)
                          : ole_read_sector(f, written, fat, header->shift, start, size, &stream);
    if (read)
        ole_parse_summary_props(stream.data(), stream.size(), summary);
}

// Applies the directory entry at place k (k counts every entry of the walk) to what the
// rename knows.
static void ole_rename_entry(const uint8_t *entry, uint64_t k, ole_summary_t *summary, bool *summary_entry)
{
    // The order of tests decides between names. A Workbook entry never reaches the table lookup,
    // and it gives "xls" only when nothing is set yet. Later entries override earlier ones. The
    // summary stream is only flagged, because reading it needs the file.
    const uint16_t name_length = load_u16(entry + 64);
    const char *current = summary->extension;
    *summary_entry = false;
    if (ole_name_is(entry, "Workbook")) {
        if (current == nullptr)
            summary->extension = "xls";
    } else if (k == 1 && ole_name_is(entry, "doc.det")) {
        summary->extension = "psmodel";
    } else if (ole_name_is(entry, "Version")) {
        summary->extension = "snt";
    } else if (ole_name_is(entry, "manifest.camxml")) {
        summary->extension = "camrec";
    } else if (ole_name_is(entry, "StarDrawDocument3")) {
        // A "sdd" taken from the path survives a StarDraw entry.
        if (current == nullptr || strcmp(current, "sdd") != 0)
            summary->extension = "sda";
    } else if (ole_name_is(entry, "file_COMPANY_FILE")) {
        summary->extension = "qbb";
    } else if (ole_name_is(entry, "\x05SummaryInformation")) {
        *summary_entry = true;
    } else if (const char *extension = ole_name_extension(entry)) {
        summary->extension = extension;
    } else if (k == 1 && name_length > 5 && entry[0] == 'D' && entry[1] == 0 && entry[2] == 'g' && entry[3] == 0 &&
               entry[4] == 'n' && entry[5] == 0) {
        summary->extension = "dgn";
    }
}

// Walks the directory chain, with k counting entries across all its sectors. Each entry is applied
// in order, and the summary stream is read where it appears. The file is then renamed with the
// title found and the last extension set.
void rename_doc(const char *path)
{
    uint64_t written = 0;
    FILE *f = written_file_open(path, &written);
    if (f == nullptr)
        return;
    uint8_t head[OLE_HEADER_SIZE];
    ole_header_t header;
    std::vector<uint32_t> fat;
    if (file_read_at(f, 0, head, sizeof(head)) != sizeof(head) || !ole_header_read(head, sizeof(head), &header) ||
        !ole_read_fat(f, written, &header, &fat)) {
        fclose(f);
        return;
    }
    // calloc starts the title empty and the extension null.
    ole_summary_t *summary = static_cast<ole_summary_t *>(calloc(1, sizeof(ole_summary_t)));
    if (summary == nullptr) {
        fclose(f);
        return;
    }
    // A path containing ".sdd" starts with that extension, which a StarDraw entry won't replace.
    summary->extension = strstr(path, ".sdd") != nullptr ? "sdd" : nullptr;
    const uint64_t sector_size = uint64_t{1} << header.shift;
    const uint64_t N = fat.size();
    std::vector<uint8_t> sector(sector_size);
    uint32_t root_start = 0;
    uint64_t root_size = 0;
    uint64_t k = 0;
    uint32_t s = header.first_dir;
    // visits caps the walk at the FAT's size, so a looping chain ends.
    for (uint64_t visits = 0; s < N && visits < N; visits++) {
        const uint64_t at = ole_sector_offset(s, header.shift);
        // A failed read ends the walk, but the rename still uses what was gathered.
        if (!in_bounds(written, at, sector_size) || file_read_at(f, at, sector.data(), sector_size) != int64_t(sector_size))
            break;
        for (uint64_t e = 0; e + OLE_DIR_ENTRY_SIZE <= sector_size; e += OLE_DIR_ENTRY_SIZE, k++) {
            const uint8_t *entry = sector.data() + e;
            // Entry 0 is the root. Its start and size locate the mini stream and are taken before
            // the unused-entry test. Because it comes first, it is known before any summary entry
            // is read.
            if (k == 0) {
                root_start = load_u32(entry + 116);
                root_size = load_u32(entry + 120);
            }
            // k still advances past unused entries, through the inner loop's increment.
            if (entry[66] == 0)
                continue;
            bool summary_entry = false;
            ole_rename_entry(entry, k, summary, &summary_entry);
            if (summary_entry)
                ole_read_summary(f, written, &header, fat, root_start, root_size, load_u32(entry + 116),
                                 load_u32(entry + 120), summary);
        }
        s = fat[s];
    }
    fclose(f);
    const uint32_t title_length = static_cast<uint32_t>(strlen(summary->title));
    // The title is passed only when it is non-empty.
    rename_file_with_text(path, title_length != 0 ? summary->title : nullptr, title_length, 0, summary->extension, 1,
                          64);
    free(summary);
}
