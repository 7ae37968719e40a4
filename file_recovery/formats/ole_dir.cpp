// Naming a compound document by its directory: applications store their content in
// streams of telltale names, most of them among the first entries.
#include "file_recovery/formats/ole.h"

#include "file_recovery/formats/format_read.h"

#include <cstring>

// Compares the UTF-16 name with ASCII text, terminator included. The length field at offset 64
// counts bytes with the NUL, so "Workbook" needs 18 there and nine character pairs whose high
// bytes are zero. Texts of 32 or more characters never match.
bool ole_name_is(const uint8_t *entry, const char *text)
{
    const uint64_t n = strlen(text) + 1;
    if (load_u16(entry + 64) != 2 * n || 2 * n > 64)
        return false;
    for (uint64_t i = 0; i < n; i++)
        if (entry[2 * i] != static_cast<uint8_t>(text[i]) || entry[2 * i + 1] != 0)
            return false;
    return true;
}

// True when the UTF-16 name begins with the characters of text.
static bool ole_name_starts(const uint8_t *entry, const char *text)
{
    // No terminator is counted or compared, so the stored name may go on past the prefix.
    const uint64_t n = strlen(text);
    if (load_u16(entry + 64) < 2 * n || 2 * n > 64)
        return false;
    for (uint64_t i = 0; i < n; i++)
        if (entry[2 * i] != static_cast<uint8_t>(text[i]) || entry[2 * i + 1] != 0)
            return false;
    return true;
}

// Returns the extension of the first name that matches, in table order, or null when none matches.
const char *ole_name_extension(const uint8_t *entry)
{
    static const struct {
        const char *name;
        const char *extension;
    } names[] = {
        {"Scene", "max"},
        {"Licom", "amb"},
        {"CONTENTS", "wps"},
        {"PageMaker", "p65"},
        {"JNBVersion", "jnb"},
        {"ImagesStore", "albm"},
        {"WksSSWorkBook", "xlr"},
        {"VisioDocument", "vsd"},
        {"swXmlContents", "sldprt"},
        {"StarCalcDocument", "sdc"},
        {"StarDrawDocument3", "sda"},
        {"NativeContent_MAIN", "qpw"},
        {"StarWriterDocument", "sdw"},
        {"PowerPoint Document", "ppt"},
        {"__nameid_version1.0", "msg"},
        {"ISolidWorksInformation", "sldprt"},
        {"\x05WilcomDesignInformationDDD", "emb"},
    };
    for (const auto &n : names)
        if (ole_name_is(entry, n.name))
            return n.extension;
    return nullptr;
}

// Works on one in-memory block that starts with the header. The directory chain is followed only
// through FAT words that lie in the block, and only the first four entries of each directory
// sector are looked at. Null means no name decided it, or the chain left the block.
const char *ole_ext_from_dir(const uint8_t *block, uint64_t block_size)
{
    ole_header_t header;
    if (block_size < OLE_HEADER_SIZE || !ole_header_read(block, block_size, &header))
        return nullptr;
    // The allocation-table entries at hand: those of the first FAT sector that lie in
    // the block.
    const uint64_t d = ole_sector_offset(load_u32(header.difat), header.shift);
    if (d > block_size)
        return nullptr;
    // There is one 4-byte word per sector: shift 9 and two FAT sectors give 256 entries, cut down
    // to those the block holds.
    const uint64_t fat_entries = (uint64_t{header.fat_sectors} << header.shift) / 4;
    const uint64_t in_block = (block_size - d) / 4;
    const uint64_t entries = fat_entries < in_block ? fat_entries : in_block;
    uint32_t sector = header.first_dir;
    // Keeping sector below entries also keeps the FAT lookup at the loop's end inside the block;
    // visited ends a chain that loops.
    for (uint64_t visited = 0; sector < entries && sector != OLE_END_OF_CHAIN && visited < entries; visited++) {
        const uint64_t f = ole_sector_offset(sector, header.shift);
        if (f > block_size - OLE_HEADER_SIZE)
            return nullptr;
        bool workbook = false;
        uint32_t marks = 0;
        for (uint32_t k = 0; k < 4; k++) {
            const uint8_t *entry = block + f + k * OLE_DIR_ENTRY_SIZE;
            // Type byte zero marks an unused entry and ends this sector's scan.
            if (entry[66] == 0)
                break;
            // marks starts again for each sector, so "1" at place 1 and "2" or "Catalog" at place
            // 2 must share a sector to give "db".
            if ((k == 1 && ole_name_is(entry, "1")) ||
                (k == 2 && (ole_name_is(entry, "2") || ole_name_starts(entry, "Catalog"))))
                marks++;
            // Workbook is only noted, so that a telltale name later in the same sector still wins.
            if (ole_name_is(entry, "Workbook")) {
                workbook = true;
                continue;
            }
            const char *extension = ole_name_extension(entry);
            if (extension != nullptr)
                return extension;
            if (k == 1 && ole_name_starts(entry, "Dgn"))
                return "dgn";
        }
        if (workbook)
            return "xls";
        if (marks == 2)
            return "db";
        sector = load_u32(block + d + uint64_t{sector} * 4);
    }
    return nullptr;
}
