#pragma once
// The EFI GPT table beyond its format record: the header and entry layouts, the reader
// of one header, the names, and the writer (table_gpt.cpp, table_gpt_read.cpp,
// table_gpt_write.cpp, gpt_crc32.cpp).
#include <cstddef>
#include <cstdint>

#include "file_recovery/partition/partition.h"

// Header fields (bytes; little-endian).
enum : uint32_t {
    GPT_HDR_SIGNATURE = 0, // "EFI PART"
    GPT_HDR_REVISION = 8,
    GPT_HDR_SIZE = 12,
    GPT_HDR_CRC = 16,
    GPT_HDR_RESERVED = 20,
    GPT_HDR_LBA_SELF = 24,
    GPT_HDR_LBA_ALT = 32,
    GPT_HDR_LBA_START = 40, // first usable
    GPT_HDR_LBA_END = 48,   // last usable
    GPT_HDR_GUID = 56,
    GPT_HDR_LBA_TABLE = 72,
    GPT_HDR_ENTRIES = 80,
    GPT_HDR_ENTSZ = 84,
    GPT_HDR_TABLE_CRC = 88,
};
#define GPT_HDR_WRITTEN_SIZE 92u
#define GPT_REVISION_1_0 0x00010000u

// Entry fields.
enum : uint32_t {
    GPT_ENT_TYPE = 0,
    GPT_ENT_GUID = 16,
    GPT_ENT_LBA_START = 32,
    GPT_ENT_LBA_END = 40, // inclusive
    GPT_ENT_ATTR = 48,
    GPT_ENT_NAME = 56, // GPT_ENT_NAME_UNITS UTF-16LE units
};
#define GPT_ENT_NAME_UNITS 36u
#define GPT_WRITTEN_ENTRY_SIZE 128u
#define GPT_WRITTEN_ENTRIES 128u
#define GPT_WRITTEN_ARRAY_SIZE (GPT_WRITTEN_ENTRIES * GPT_WRITTEN_ENTRY_SIZE)

// The reflected CRC-32 step (polynomial 0xEDB88320) without the initial and final
// inversions; the header and array checksums are ~crc32_update(data, n, ~0u).
uint32_t crc32_update(const void *data, size_t length, uint32_t crc);
uint32_t gpt_crc32(const void *data, size_t length);

part_node_t *read_part_gpt(disk_dev_t *disk, int verbose, int saveheader);
// The header at lba and the partitions of its entry array, or null (the reason in the
// screen buffer).
part_node_t *read_gpt_header(disk_dev_t *disk, int verbose, int saveheader, uint64_t lba);
int check_part_gpt(disk_dev_t *disk, int verbose, part_rec_t *partition, int saveheader);
// The name of a type GUID, or null.
const char *gpt_type_name(const guid_t *type);

// A partition name of up to 36 UTF-16 units as the engine's UTF-8 text (units 0x80 to
// 0xFF as their two-byte sequences, units above 0xFF as "?"), and back. text holds at
// least 73 bytes; units at least 36.
void utf16_to_name(char *text, const uint8_t *units);
void name_to_utf16(uint8_t *units, const char *text);

// Writer: a fresh table of 128 entries, its backup and a protective MBR.
int write_part_gpt(disk_dev_t *disk, const part_node_t *list, int ro, int verbose);
void partition_to_gpt_entry(uint8_t *entry, const part_rec_t *partition, const disk_dev_t *disk);
int write_protective_mbr(disk_dev_t *disk, const part_node_t *list);
