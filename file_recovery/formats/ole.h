#pragma once
// The compound-document (OLE structured storage) module: the older office formats and
// the many application formats stored the same way. The header check validates the
// header and names the kind from the first directory entries or from texts in the
// first block; the block check follows the sector allocation table as it passes to end
// the document; the final check and the rename read a written document.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "file_recovery/carve/carved_file.h"

// Sector numbers with a meaning of their own.
#define OLE_END_OF_CHAIN 0xFFFFFFFEu
#define OLE_FREE_SECTOR 0xFFFFFFFFu
// Size of the header and of a directory entry; FAT sector numbers the header holds.
#define OLE_HEADER_SIZE 512u
#define OLE_DIR_ENTRY_SIZE 128u
#define OLE_HEADER_DIFAT 109u
// Largest summary-information stream read.
#define OLE_SUMMARY_MAX 1048576u

// The header fields the module uses.
struct ole_header_t {
    uint16_t version;
    uint16_t shift;             // sector size is 1 << shift
    uint32_t fat_sectors;       // F
    uint32_t first_dir;
    uint32_t mini_cutoff;
    uint32_t first_mini_fat;
    uint32_t mini_fat_sectors;
    uint32_t first_difat;
    uint32_t difat_sectors;     // D
    const uint8_t *difat;       // the header's 109 FAT sector numbers (u32 each)
};

// Reads and validates the header: version 3 with 512-byte sectors or 4 with 4096-byte
// ones, mini sectors of 64 bytes, at least one FAT sector and no more than the header
// and the DIFAT sectors can list (D <= 50). False when any rule fails.
bool ole_header_read(const uint8_t *buffer, uint64_t size, ole_header_t *header);

// File offset of sector s (64 bits: s may be any 32-bit value).
inline uint64_t ole_sector_offset(uint32_t s, uint32_t shift)
{
    return (uint64_t{s} + 1) << shift;
}

int header_check_doc(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,
                     const carved_file_t *in_progress, carved_file_t *new_file);
// Follows the allocation table through the blocks of the document in progress; once
// every FAT sector has passed the expected size is the document's length.
int block_check_doc(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
// Starts following the document that begins at `start` (called by the header check).
void ole_progress_start(const ole_header_t *header, uint64_t start);
// Written files only.
void final_check_doc(carved_file_t *file);
void rename_doc(const char *path);

// Extension from the first directory sector when it lies in the header block, or null.
const char *ole_ext_from_dir(const uint8_t *block, uint64_t block_size);
// First position of an 8-bit text that lies wholly before search_end, or -1.
int64_t ole_find_bytes(const uint8_t *block, uint64_t block_size, const char *text, uint64_t length,
                       uint64_t search_end);
// Extension a directory entry's name gives (names compared in UTF-16 with their NUL);
// "Workbook" is left to the callers, whose rules for it differ.
const char *ole_name_extension(const uint8_t *entry);
// True when the entry's UTF-16 name is text (with its NUL).
bool ole_name_is(const uint8_t *entry, const char *text);

// A written document's sector allocation table, loaded through the DIFAT: F x 2^shift
// / 4 entries. False on a read failure, a DIFAT chain that runs out, or a table larger
// than the written size.
bool ole_read_fat(FILE *f, uint64_t written, const ole_header_t *header, std::vector<uint32_t> *fat);
// A stream's bytes (size bytes) read by following its chain from first; false when the
// chain breaks, loops or leaves the table, or a read fails.
bool ole_read_sector(FILE *f, uint64_t written, const std::vector<uint32_t> &fat, uint32_t shift, uint32_t first,
                     uint64_t size, std::vector<uint8_t> *out);

// What the summary-information stream tells.
struct ole_summary_t {
    const char *extension;     // in and out: the extension found so far
    char title[512];           // the first title, NUL-terminated ("" when none)
    uint64_t time;             // the creation time, seconds since 1970 (0 when none)
};
// Reads the summary-information stream (start sector, size) of a written document:
// through the mini stream below the cutoff, else through the allocation table.
void ole_read_summary(FILE *f, uint64_t written, const ole_header_t *header, const std::vector<uint32_t> &fat,
                      uint32_t root_start, uint64_t root_size, uint32_t start, uint64_t size, ole_summary_t *summary);
void ole_parse_summary_props(const uint8_t *stream, uint64_t size, ole_summary_t *summary);
