// The name a written program stores in its version resource. Every length and offset
// comes from the file, so each walk reads only what it read, moves forward on every
// step and has a bound: a damaged or hostile resource ends the search, not the scan.
#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/formats/executables.h"
#include "file_recovery/formats/format_read.h"

#include <cstdlib>
#include <cstring>
#include <vector>

enum : uint32_t {
    RSRC_TYPE_VERSION = 16,
    RSRC_MAX_ENTRIES = 1024,
    RSRC_MAX_DATA = 1048576,
    RSRC_MAX_DIRECTORIES = 32, // a version resource needs 3
    VERSION_HEAD = 6,          // length, value length, type
};

// The bytes at off of the written file, all of them or none.
static bool read_exact(FILE *f, uint64_t file_size, uint64_t off, uint8_t *to, uint64_t n)
{
    return in_bounds(file_size, off, n) && file_read_at(f, off, to, n) == static_cast<int64_t>(n);
}

// File offset of an address of the image: the section holding it, by the resource
// section's own place.
static bool rsrc_map(const pe_sections_t *s, uint32_t rva, uint64_t *offset)
{
    for (uint32_t i = 0; i < s->count; i++) {
        const uint8_t *h = s->table + uint64_t{i} * 40;
        const uint32_t va = load_u32(h + 12), raw_size = load_u32(h + 16);
        if (va <= rva && uint64_t{rva} < uint64_t{va} + raw_size) {
            *offset = s->rsrc_offset + (rva - va);
            return true;
        }
    }
    return false;
}

bool pe_scan_resource_dir(FILE *f, uint64_t file_size, const pe_sections_t *sections, uint64_t dir, int level,
                          uint32_t type, int *budget, uint8_t **data, uint32_t *size)
{
    if (*budget <= 0)
        return false;
    (*budget)--;
    uint8_t head[16];
    if (!read_exact(f, file_size, dir, head, sizeof(head)))
        return false;
    const uint32_t count = uint32_t{load_u16(head + 12)} + load_u16(head + 14);
    if (count < 1 || count > RSRC_MAX_ENTRIES)
        return false;
    std::vector<uint8_t> entries(uint64_t{count} * 8);
    if (!read_exact(f, file_size, dir + 16, entries.data(), entries.size()))
        return false;
    for (uint32_t k = 0; k < count; k++) {
        const uint32_t id = load_u32(&entries[k * 8]), offset = load_u32(&entries[k * 8 + 4]);
        const uint32_t entry_type = level == 0 ? id : type;
        if (entry_type != RSRC_TYPE_VERSION)
            continue;
        if ((offset & 0x80000000u) != 0) {
            if (level + 1 <= 2 &&
                pe_scan_resource_dir(f, file_size, sections, sections->rsrc_offset + (offset & 0x7FFFFFFFu),
                                     level + 1, entry_type, budget, data, size))
                return true;
            if (*budget <= 0)
                return false;
            continue;
        }
        if (level != 2)
            continue;
        // The first data entry decides: its bytes are the version data, or there is none.
        uint8_t entry[16];
        uint64_t at = 0;
        if (!read_exact(f, file_size, sections->rsrc_offset + offset, entry, sizeof(entry)))
            return false;
        const uint32_t length = load_u32(entry + 4);
        if (!rsrc_map(sections, load_u32(entry), &at) || length < 1 || length > RSRC_MAX_DATA)
            return false;
        uint8_t *bytes = static_cast<uint8_t *>(malloc(length));
        if (bytes == nullptr || !read_exact(f, file_size, at, bytes, length)) {
            free(bytes);
            return false;
        }
        *data = bytes;
        *size = length;
        return true;
    }
    return false;
}

// One block of the version tree: its key at +6, value after the key's padding,
// children after the value's.
struct version_block_t {
    uint64_t at, end, key, value, children;
    uint16_t value_length, type;
};

static uint64_t align4(uint64_t x)
{
    return (x + 3) & ~uint64_t{3};
}

// The block at at, which must lie before limit; false on a length that is zero, too
// short for its head, or reaches past its parent.
static bool version_block(const uint8_t *data, uint64_t limit, uint64_t at, version_block_t *b)
{
    uint16_t length = 0;
    if (!read_u16(data, limit, at, &length) || length < VERSION_HEAD || !in_bounds(limit, at, length))
        return false;
    b->at = at;
    b->end = at + length;
    b->value_length = load_u16(data + at + 2);
    b->type = load_u16(data + at + 4);
    b->key = at + VERSION_HEAD;
    // The key runs to its zero character.
    uint64_t k = b->key;
    while (k + 2 <= b->end && (data[k] != 0 || data[k + 1] != 0))
        k += 2;
    b->value = align4(k + 2);
    if (b->value > b->end)
        b->value = b->end;
    // Text values count characters, binary ones bytes.
    const uint64_t value_bytes = b->type == 1 ? uint64_t{b->value_length} * 2 : b->value_length;
    b->children = align4(b->value + value_bytes);
    if (b->children > b->end)
        b->children = b->end;
    return true;
}

static bool version_key_is(const uint8_t *data, const version_block_t &b, const uint8_t *key, uint32_t key_bytes)
{
    return in_bounds(b.end, b.key, key_bytes) && memcmp(data + b.key, key, key_bytes) == 0;
}

// The UTF-16LE form of an ASCII key, its zero character included.
static std::vector<uint8_t> utf16_key(const char *text)
{
    std::vector<uint8_t> k;
    for (const char *p = text;; p++) {
        k.push_back(static_cast<uint8_t>(*p));
        k.push_back(0);
        if (*p == '\0')
            return k;
    }
}

bool pe_find_version_string(const uint8_t *data, uint64_t size, const uint8_t *key, uint32_t key_bytes,
                            uint64_t *value, uint32_t *value_bytes)
{
    static const std::vector<uint8_t> root_key = utf16_key("VS_VERSION_INFO");
    static const std::vector<uint8_t> strings_key = utf16_key("StringFileInfo");
    version_block_t root, info, table, s;
    if (!version_block(data, size, 0, &root) ||
        !version_key_is(data, root, root_key.data(), static_cast<uint32_t>(root_key.size())))
        return false;
    // Each loop moves by a block's length rounded up, at least 8 bytes.
    for (uint64_t a = root.children; version_block(data, root.end, a, &info); a = align4(info.end)) {
        if (!version_key_is(data, info, strings_key.data(), static_cast<uint32_t>(strings_key.size())))
            continue;
        // String tables, one per language, their key the language's code.
        for (uint64_t t = info.children; version_block(data, info.end, t, &table); t = align4(table.end)) {
            for (uint64_t x = table.children; version_block(data, table.end, x, &s); x = align4(s.end)) {
                if (!version_key_is(data, s, key, key_bytes))
                    continue;
                uint64_t bytes = uint64_t{s.value_length} * 2;
                if (bytes > s.end - s.value)
                    bytes = s.end - s.value;
                *value = s.value;
                *value_bytes = static_cast<uint32_t>(bytes);
                return bytes != 0;
            }
        }
    }
    return false;
}

void rename_exe(const char *path)
{
    uint64_t file_size = 0;
    FILE *f = written_file_open(path, &file_size);
    if (f == nullptr)
        return;
    uint8_t head[4096];
    const int64_t got = file_read_at(f, 0, head, sizeof(head));
    const uint64_t n = got > 0 ? static_cast<uint64_t>(got) : 0;
    uint32_t L = 0;
    if (n < 64 || head[0] != 'M' || head[1] != 'Z' || !read_u32(head, n, 60, &L) || L == 0 ||
        !in_bounds(n, L, 24) || head[L] != 'P' || head[L + 1] != 'E') {
        fclose(f);
        return;
    }
    const uint64_t table = uint64_t{L} + 24 + load_u16(head + L + 20);
    const uint32_t declared = load_u16(head + L + 6);
    pe_sections_t sections = {head + (table < n ? table : n), 0, 0};
    bool have_rsrc = false;
    for (uint32_t i = 0; i < declared && in_bounds(n, table + uint64_t{i} * 40, 40); i++) {
        const uint8_t *h = head + table + uint64_t{i} * 40;
        sections.count = i + 1;
        static const uint8_t rsrc_name[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
        if (!have_rsrc && memcmp(h, rsrc_name, 8) == 0 && load_u32(h + 16) != 0) {
            sections.rsrc_offset = load_u32(h + 20);
            have_rsrc = true;
        }
    }
    uint8_t *data = nullptr;
    uint32_t size = 0;
    int budget = RSRC_MAX_DIRECTORIES;
    if (!have_rsrc ||
        !pe_scan_resource_dir(f, file_size, &sections, sections.rsrc_offset, 0, 0, &budget, &data, &size)) {
        fclose(f);
        return;
    }
    fclose(f);
    static const std::vector<uint8_t> original = utf16_key("OriginalFilename");
    static const std::vector<uint8_t> internal = utf16_key("InternalName");
    uint64_t value = 0;
    uint32_t value_bytes = 0;
    // The stored original name carries its own extension; an internal name may not.
    if (pe_find_version_string(data, size, original.data(), static_cast<uint32_t>(original.size()), &value,
                               &value_bytes))
        rename_file_with_text16(path, reinterpret_cast<const char *>(data + value), value_bytes, 0, 0, 0);
    else if (pe_find_version_string(data, size, internal.data(), static_cast<uint32_t>(internal.size()), &value,
                                    &value_bytes))
        rename_file_with_text16(path, reinterpret_cast<const char *>(data + value), value_bytes, 0, 1, 0);
    free(data);
}
