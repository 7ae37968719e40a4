// Compound documents (OLE structured storage): Word, Excel and PowerPoint files of the
// older formats, installer databases and many application formats. The JPEG and ZIP
// modules look at this module's format and extension to refuse pictures and archives
// embedded in such documents.
#include "file_recovery/formats/ole.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

#include <cstring>

static const uint8_t ole_magic[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

bool ole_header_read(const uint8_t *buffer, uint64_t size, ole_header_t *header)
{
    if (size < OLE_HEADER_SIZE || memcmp(buffer, ole_magic, sizeof(ole_magic)) != 0)
        return false;
    const uint16_t version = load_u16(buffer + 26);
    const uint16_t shift = load_u16(buffer + 30);
    const uint32_t dir_sectors = load_u32(buffer + 40);
    if (!((version == 3 && shift == 9 && dir_sectors == 0) || (version == 4 && shift == 12 && dir_sectors != 0)))
        return false;
    if (load_u16(buffer + 28) != 0xFFFE || load_u16(buffer + 32) != 6 || load_u16(buffer + 34) != 0 ||
        load_u32(buffer + 36) != 0)
        return false;
    const uint32_t fat_sectors = load_u32(buffer + 44);
    const uint32_t difat_sectors = load_u32(buffer + 72);
    // Each DIFAT sector lists 2^shift / 4 - 1 FAT sectors; its last word links the next.
    const uint64_t capacity = OLE_HEADER_DIFAT + uint64_t{difat_sectors} * ((1u << shift) / 4 - 1);
    if (fat_sectors == 0 || difat_sectors > 50 || capacity < fat_sectors)
        return false;
    header->version = version;
    header->shift = shift;
    header->fat_sectors = fat_sectors;
    header->first_dir = load_u32(buffer + 48);
    header->mini_cutoff = load_u32(buffer + 56);
    header->first_mini_fat = load_u32(buffer + 60);
    header->mini_fat_sectors = load_u32(buffer + 64);
    header->first_difat = load_u32(buffer + 68);
    header->difat_sectors = difat_sectors;
    header->difat = buffer + 76;
    return true;
}

int64_t ole_find_bytes(const uint8_t *block, uint64_t block_size, const char *text, uint64_t length,
                       uint64_t search_end)
{
    const uint64_t end = search_end < block_size ? search_end : block_size;
    if (length == 0 || length > end)
        return -1;
    const void *hit = memmem(block, end, text, length);
    return hit == nullptr ? -1 : static_cast<const uint8_t *>(hit) - block;
}

// Application names written as plain text in the first block, in the order that decides.
struct ole_text_t {
    const char *text;
    uint32_t length;
    const char *extension;
};
#define OLE_TEXT(t, e) {t, sizeof(t) - 1, e}
static const ole_text_t ole_texts[] = {
    OLE_TEXT("WordDocument", "doc"),
    OLE_TEXT("StarDraw", "sda"),
    OLE_TEXT("StarCalc", "sdc"),
    OLE_TEXT("StarImpress", "sdd"),
    OLE_TEXT("Worksheet", "xls"),
    OLE_TEXT("Book", "xls"),
    OLE_TEXT("Workbook", "xls"),
    OLE_TEXT("Calc", "xls"),
    OLE_TEXT("Power", "ppt"),
    OLE_TEXT("AccessObjSiteData", "mdb"),
    OLE_TEXT("Visio", "vsd"),
    OLE_TEXT("SfxDocument", "sdw"),
    OLE_TEXT("CPicPage", "fla"),
    OLE_TEXT("Microsoft Publisher", "pub"),
    OLE_TEXT("Microsoft Works Database", "wdb"),
    OLE_TEXT("MSWorksDBDoc", "wdb"),
    OLE_TEXT("MetaStock", "mws"),
};
#undef OLE_TEXT
#define OLE_TEXT_COUNT (sizeof(ole_texts) / sizeof(ole_texts[0]))
static_assert(OLE_TEXT_COUNT <= 32);

// Checks the texts that start at p; true once the first text of the list is found
// (nothing can win over it).
static bool ole_texts_at(const uint8_t *buffer, uint32_t buffer_size, uint32_t p, uint32_t *found)
{
    const uint32_t room = buffer_size - p;
    for (uint32_t i = 0; i < OLE_TEXT_COUNT; i++) {
        const ole_text_t &t = ole_texts[i];
        if (t.length <= room && static_cast<uint8_t>(t.text[0]) == buffer[p] &&
            static_cast<uint8_t>(t.text[1]) == buffer[p + 1] && memcmp(buffer + p, t.text, t.length) == 0)
            *found |= 1u << i;
    }
    return (*found & 1u) != 0;
}

// The first of the texts that occurs anywhere in the block (a text counts where it fits
// whole), else "doc". This runs for every compound document whose directory is not at
// hand, so one pass finds every text that occurs: 16 positions at a time, the first two
// letters of every text are compared, and only where a pair stands are the texts.
static const char *ole_ext_from_text(const uint8_t *buffer, uint32_t buffer_size)
{
    typedef uint8_t bytes16_t __attribute__((vector_size(16)));
    uint32_t found = 0;
    uint32_t p = 0;
    for (; p + 17 <= buffer_size; p += 16) {
        bytes16_t x, y;
        memcpy(&x, buffer + p, sizeof(x));
        memcpy(&y, buffer + p + 1, sizeof(y));
        // Wo Bo Po, St Sf, Ca CP, Ac, Vi, Mi MS Me
        const bytes16_t hit = (((x == 'W') | (x == 'B') | (x == 'P')) & (y == 'o')) |
                              ((x == 'S') & ((y == 't') | (y == 'f'))) | ((x == 'C') & ((y == 'a') | (y == 'P'))) |
                              ((x == 'A') & (y == 'c')) | ((x == 'V') & (y == 'i')) |
                              ((x == 'M') & ((y == 'i') | (y == 'S') | (y == 'e')));
        uint64_t half[2];
        memcpy(half, &hit, sizeof(half));
        if ((half[0] | half[1]) == 0)
            continue;
        for (uint32_t h = 0; h < 2; h++) {
            // A lane that matched holds 0xFF: its lowest bit is at a multiple of 8.
            for (uint64_t lanes = half[h]; lanes != 0;) {
                const uint32_t bit = static_cast<uint32_t>(__builtin_ctzll(lanes));
                if (ole_texts_at(buffer, buffer_size, p + 8 * h + bit / 8, &found))
                    return ole_texts[0].extension;
                lanes &= ~(uint64_t{0xFF} << bit);
            }
        }
    }
    for (; p < buffer_size; p++)
        if (ole_texts_at(buffer, buffer_size, p, &found))
            return ole_texts[0].extension;
    return found != 0 ? ole_texts[__builtin_ctz(found)].extension : "doc";
}

static bool ole_has_text(const uint8_t *buffer, uint32_t buffer_size, const char *text)
{
    return ole_find_bytes(buffer, buffer_size, text, strlen(text), buffer_size) >= 0;
}

int header_check_doc(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    ole_header_t header;
    if (!ole_header_read(buffer, buffer_size, &header))
        return 0;
    const char *extension = ole_ext_from_dir(buffer, buffer_size);
    if (extension == nullptr)
        extension = ole_ext_from_text(buffer, buffer_size);
    else if (strcmp(extension, "sda") == 0 && ole_has_text(buffer, buffer_size, "StarImpress"))
        extension = "sdd";
    else if (strcmp(extension, "wps") == 0 && ole_has_text(buffer, buffer_size, "Microsoft Publisher"))
        extension = "pub";
    // The header search has set where the document starts: the block check is keyed
    // by it.
    const uint64_t start = new_file->location.start;
    const uint32_t blocksize = new_file->blocksize;
    carved_file_reset(new_file);
    new_file->extension = extension;
    new_file->final_check = final_check_doc;
    new_file->rename = rename_doc;
    // Allocation-table words never straddle blocks of whole words.
    if (blocksize >= 4 && blocksize % 4 == 0) {
        ole_progress_start(&header, start);
        new_file->block_check = block_check_doc;
    }
    return 1;
}

void register_signatures_doc(format_stat_t *stat)
{
    register_signature(0, ole_magic, sizeof(ole_magic), header_check_doc, stat);
}

const format_desc_t format_doc = {
    "doc", "Microsoft Office Document (doc/xls/ppt/vsd/...), 3ds Max, MetaStock, Wilcom ES", 0,
    FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_doc};
