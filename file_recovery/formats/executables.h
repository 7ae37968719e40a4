#pragma once
// Program code, fonts and ROM images: the header checks the tests call by name, the
// Windows executable's end and rename, and the font and ROM sizes.
#include <cstdint>
#include <cstdio>

#include "file_recovery/carve/carved_file.h"

#define EXEC_HEADER_CHECK(name)                                                                               \
    int header_check_##name(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,                \
                            const carved_file_t *in_progress, carved_file_t *new_file)
EXEC_HEADER_CHECK(exe);
EXEC_HEADER_CHECK(dex);
EXEC_HEADER_CHECK(res);
EXEC_HEADER_CHECK(xpt);
EXEC_HEADER_CHECK(ttf);
EXEC_HEADER_CHECK(vfb);
EXEC_HEADER_CHECK(nds);
EXEC_HEADER_CHECK(nes);
EXEC_HEADER_CHECK(fds);
EXEC_HEADER_CHECK(elf);
EXEC_HEADER_CHECK(class);
EXEC_HEADER_CHECK(pyc);
EXEC_HEADER_CHECK(woff);
EXEC_HEADER_CHECK(woff2);
#undef EXEC_HEADER_CHECK

// The end of a PE image as its headers in the buffer give it: the furthest section
// data, relocation table, symbol table with its string table, or certificate table; 0
// when none is known. Ends past 4 GiB count as unknown (no image is that large). When
// the symbols end furthest and the string table's length lies past the buffer,
// *strings_pending is their end (else 0): the length is read there later.
uint64_t pe_image_end(const uint8_t *buffer, uint64_t buffer_size, uint32_t pe_offset, uint64_t *strings_pending);

// Written files only: the file takes the name its version resource stores
// ("OriginalFilename", else "InternalName" with the old extension kept).
void rename_exe(const char *path);

// The resource section of a written program: where it starts in the file and how the
// section table maps addresses to file offsets.
struct pe_sections_t {
    const uint8_t *table; // section headers in the bytes read
    uint32_t count;       // headers wholly in the bytes read
    uint64_t rsrc_offset; // file offset of the resource section
};

// Walks the resource directory at dir (file offset) for the version resource (type 16)
// and reads the first data entry it leads to into *data (malloc'd, *size bytes; the
// caller frees). level is 0 at the root, type the resource type passed down. *budget
// counts the directories still to read: a directory pointing at itself ends the walk.
bool pe_scan_resource_dir(FILE *f, uint64_t file_size, const pe_sections_t *sections, uint64_t dir, int level,
                          uint32_t type, int *budget, uint8_t **data, uint32_t *size);

// Searches version data for the string whose UTF-16LE key (with its terminating zero,
// key_bytes bytes) is key: its value's offset and length in bytes.
bool pe_find_version_string(const uint8_t *data, uint64_t size, const uint8_t *key, uint32_t key_bytes,
                            uint64_t *value, uint32_t *value_bytes);

// vfb, written files only: cut after the last end record.
void final_check_vfb(carved_file_t *file);

// ttf: the largest table end rounded up to 4 bytes, 0 when the directory isn't whole
// in the buffer.
uint64_t ttf_tables_end(const uint8_t *buffer, uint64_t buffer_size, uint16_t tables);
