// ELF programs, libraries and objects: at least as long as their header tables'
// offsets. The file ends where the furthest of its structures does: the program and
// section header tables, the segments and the sections with bytes in the file. The
// program headers are read from the header's buffer; the section headers, which
// usually lie at the end, are read as their blocks pass. A header whose tables don't
// fit the format, or an end past the format's maximum, gives no end: the file grows to
// the next header (10 MiB at most).
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/executables.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t elf32_magic[] = {0x7F, 'E', 'L', 'F', 0x01};
static const uint8_t elf64_magic[] = {0x7F, 'E', 'L', 'F', 0x02};

#define ELF_NOBITS 8u        // a section that takes no bytes in the file
#define ELF_PN_XNUM 0xFFFFu  // the program-header count lies elsewhere
#define ELF_MAX_SECTIONS 65280u // from here on the count lies in section 0

namespace {

// Fields of one byte order and width (32 or 64 bits).
struct elf_fields_t {
    const uint8_t *data;
    uint64_t size;
    bool big;
    bool wide;

    bool u16(uint64_t off, uint64_t *v) const
    {
        uint16_t x = 0;
        if (!(big ? read_be16(data, size, off, &x) : read_u16(data, size, off, &x)))
            return false;
        *v = x;
        return true;
    }
    bool u32(uint64_t off, uint64_t *v) const
    {
        uint32_t x = 0;
        if (!(big ? read_be32(data, size, off, &x) : read_u32(data, size, off, &x)))
            return false;
        *v = x;
        return true;
    }
    bool u64(uint64_t off, uint64_t *v) const
    {
        return big ? read_be64(data, size, off, v) : read_u64(data, size, off, v);
    }
    // An address-sized field: 32 bits at off32 or 64 bits at off64.
    bool addr(uint64_t off32, uint64_t off64, uint64_t *v) const { return wide ? u64(off64, v) : u32(off32, v); }
};

struct elf_walk_t {
    uint64_t sections;   // file offset of the section-header table
    uint64_t end;        // the furthest end known so far
    uint32_t count;      // section headers
    uint32_t next;       // the next one to read
    uint16_t entry_size; // of a section header
    uint8_t big;
    uint8_t wide;
};

// end = max(end, off + n); false when the sum wraps.
bool reach(uint64_t *end, uint64_t off, uint64_t n)
{
    if (n > UINT64_MAX - off)
        return false;
    if (off + n > *end)
        *end = off + n;
    return true;
}

// The end the header and its program headers give, and the section table to read;
// false when the tables don't fit the format.
bool elf_head_end(const elf_fields_t &f, elf_walk_t *walk)
{
    uint64_t programs = 0, sections = 0, header_size = 0, program_size = 0, program_count = 0, section_size = 0,
             section_count = 0;
    const uint64_t at = f.wide ? 52 : 40; // e_ehsize and the five 16-bit fields after it
    if (!f.addr(28, 32, &programs) || !f.addr(32, 40, &sections) || !f.u16(at, &header_size) ||
        !f.u16(at + 2, &program_size) || !f.u16(at + 4, &program_count) || !f.u16(at + 6, &section_size) ||
        !f.u16(at + 8, &section_count))
        return false;
    uint64_t end = header_size;
    if (program_count != 0) {
        if (program_count == ELF_PN_XNUM || program_size != (f.wide ? 56u : 32u) ||
            !reach(&end, programs, program_count * program_size) ||
            !in_bounds(f.size, programs, program_count * program_size))
            return false;
        for (uint64_t i = 0; i < program_count; i++) {
            const uint64_t p = programs + i * program_size;
            uint64_t offset = 0, file_size = 0;
            if (!f.addr(p + 4, p + 8, &offset) || !f.addr(p + 16, p + 32, &file_size) ||
                !reach(&end, offset, file_size))
                return false;
        }
    }
    walk->count = 0;
    if (sections != 0) {
        if (section_count == 0 || section_count >= ELF_MAX_SECTIONS || section_size != (f.wide ? 64u : 40u) ||
            !reach(&end, sections, section_count * section_size))
            return false;
        walk->sections = sections;
        walk->count = static_cast<uint32_t>(section_count);
        walk->entry_size = static_cast<uint16_t>(section_size);
    }
    walk->end = end;
    walk->next = 0;
    walk->big = f.big;
    walk->wide = f.wide;
    return true;
}

} // namespace

int block_check_elf(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    elf_walk_t *walk = carved_file_state<elf_walk_t>(file);
    if (file->size == 0)
        walk->next = 0;
    const block_window_t w = block_window(buffer, buffer_size, file);
    while (walk->next < walk->count) {
        const uint64_t at = walk->sections + uint64_t{walk->next} * walk->entry_size;
        if (!w.holds(at, walk->entry_size))
            return DC_CONTINUE;
        const elf_fields_t f{w.at(at), walk->entry_size, walk->big != 0, walk->wide != 0};
        uint64_t type = 0, offset = 0, size = 0;
        if (!f.u32(4, &type) || !f.addr(16, 24, &offset) || !f.addr(20, 32, &size) ||
            (type != ELF_NOBITS && !reach(&walk->end, offset, size)) || walk->end > format_elf.max_size) {
            walk->count = walk->next = 0;
            return walk_no_end(file);
        }
        walk->next++;
        if (walk->next == walk->count) {
            file->expected_size = walk->end;
            file->final_check = final_check_expected_size;
        }
    }
    if (file->expected_size == 0)
        return DC_CONTINUE;
    return block_check_expected_size(buffer, buffer_size, file);
}

int header_check_elf(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint8_t elf_class = 0, encoding = 0;
    if (!read_u8(buffer, buffer_size, 4, &elf_class) || !read_u8(buffer, buffer_size, 5, &encoding) ||
        (encoding != 1 && encoding != 2))
        return 0;
    const bool big = encoding == 2;
    const ordered_block b{buffer, buffer_size, big};
    uint32_t version = 0;
    if (!b.r32(20, &version) || version != 1)
        return 0;
    uint64_t programs = 0, sections = 0;
    if (elf_class == 1) {
        uint32_t p = 0, s = 0;
        if (!b.r32(28, &p) || !b.r32(32, &s))
            return 0;
        programs = p;
        sections = s;
    } else {
        const bool ok = big ? read_be64(buffer, buffer_size, 32, &programs) && read_be64(buffer, buffer_size, 40, &sections)
                            : read_u64(buffer, buffer_size, 32, &programs) && read_u64(buffer, buffer_size, 40, &sections);
        if (!ok)
            return 0;
    }
    format_accept(new_file, "elf");
    new_file->min_size = programs > sections ? programs : sections;
    elf_walk_t *walk = carved_file_state<elf_walk_t>(new_file);
    if ((elf_class != 1 && elf_class != 2) ||
        !elf_head_end(elf_fields_t{buffer, buffer_size, big, elf_class == 2}, walk) ||
        walk->end > format_elf.max_size) {
        *walk = elf_walk_t{};
        return 1;
    }
    if (walk->count == 0) {
        expected_size_pair(new_file, &format_elf, walk->end);
        return 1;
    }
    new_file->block_check = block_check_elf;
    return 1;
}

void register_signatures_elf(format_stat_t *stat)
{
    register_signature(0, elf32_magic, sizeof(elf32_magic), header_check_elf, stat);
    register_signature(0, elf64_magic, sizeof(elf64_magic), header_check_elf, stat);
}

const format_desc_t format_elf = {
    "elf",
    "Executable and Linking Format",
    0, 10485760, 1, 1, register_signatures_elf};
