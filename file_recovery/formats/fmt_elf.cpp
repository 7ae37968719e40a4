// ELF programs, libraries and objects: at least as long as their header tables'
// offsets; nothing gives their end, so they grow to the next header (10 MiB at most).
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/executables.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t elf32_magic[] = {0x7F, 'E', 'L', 'F', 0x01};
static const uint8_t elf64_magic[] = {0x7F, 'E', 'L', 'F', 0x02};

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
