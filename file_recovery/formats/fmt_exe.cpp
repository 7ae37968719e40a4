// DOS and Windows programs and libraries. A PE image's end is where its furthest
// structure ends: section data, relocations, symbols or the certificate table.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/executables.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t exe_magic[] = {'M', 'Z'};

// Section headers are 40 bytes, relocations 10, symbols 18.
enum : uint32_t { PE_SECTION_SIZE = 40, PE_RELOC_SIZE = 10, PE_SYMBOL_SIZE = 18 };
// No PE image reaches 4 GiB: an end past it is a damaged field, not a size.
static const uint64_t PE_END_LIMIT = 0xFFFFFFFFull;

static void pe_end_max(uint64_t *end, uint64_t candidate)
{
    if (candidate <= PE_END_LIMIT && candidate > *end)
        *end = candidate;
}

uint64_t pe_image_end(const uint8_t *buffer, uint64_t buffer_size, uint32_t pe_offset, uint64_t *strings_pending)
{
    *strings_pending = 0;
    const uint64_t L = pe_offset;
    uint16_t sections = 0, optional_size = 0;
    uint32_t symbols_at = 0, symbols = 0;
    if (!read_u16(buffer, buffer_size, L + 6, &sections) || !read_u32(buffer, buffer_size, L + 12, &symbols_at) ||
        !read_u32(buffer, buffer_size, L + 16, &symbols) || !read_u16(buffer, buffer_size, L + 20, &optional_size))
        return 0;
    uint64_t end = 0;
    const uint64_t table = L + 24 + optional_size;
    for (uint32_t i = 0; i < sections; i++) {
        const uint64_t at = table + uint64_t{i} * PE_SECTION_SIZE;
        // Only a header wholly read counts.
        if (!in_bounds(buffer_size, at, PE_SECTION_SIZE))
            break;
        const uint8_t *h = buffer + at;
        const uint32_t raw_size = load_u32(h + 16), raw_offset = load_u32(h + 20), reloc_offset = load_u32(h + 24);
        const uint16_t relocs = load_u16(h + 32);
        if (raw_size != 0 && raw_size % 32 == 0)
            pe_end_max(&end, uint64_t{raw_offset} + raw_size);
        if (relocs != 0)
            pe_end_max(&end, uint64_t{reloc_offset} + uint64_t{PE_RELOC_SIZE} * relocs);
    }
    uint64_t symbols_end = 0;
    bool strings_unread = false;
    if (symbols >= 1 && symbols <= 65535) {
        symbols_end = uint64_t{symbols_at} + uint64_t{PE_SYMBOL_SIZE} * symbols;
        // The string table follows the symbols, its length (itself included) first.
        uint32_t strings = 0;
        if (read_u32(buffer, buffer_size, symbols_end, &strings)) {
            if (strings >= 4)
                symbols_end += strings;
        } else {
            strings_unread = true;
        }
        pe_end_max(&end, symbols_end);
    }
    // The certificate table (security data directory) holds a file offset, and it is
    // the last thing of a signed program.
    uint16_t magic = 0;
    if (optional_size >= 2 && read_u16(buffer, buffer_size, L + 24, &magic) && (magic == 0x10B || magic == 0x20B)) {
        const uint64_t directories = magic == 0x10B ? 96 : 112;
        const uint64_t security = directories + 4 * 8;
        uint32_t count = 0, cert_offset = 0, cert_size = 0;
        if (security + 8 <= optional_size && read_u32(buffer, buffer_size, L + 24 + directories - 4, &count) &&
            count > 4 && read_u32(buffer, buffer_size, L + 24 + security, &cert_offset) &&
            read_u32(buffer, buffer_size, L + 24 + security + 4, &cert_size) && cert_offset != 0 && cert_size != 0)
            pe_end_max(&end, uint64_t{cert_offset} + cert_size);
    }
    if (strings_unread && symbols_end == end)
        *strings_pending = symbols_end;
    return end;
}

// The symbols were the furthest structure but the string table's length after them
// lay past the header's buffer: read it when the blocks bring it.
static int block_check_pe_strings(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    const block_window_t w = block_window(buffer, buffer_size, file);
    if (w.holds(file->expected_size, 4)) {
        const uint32_t strings = load_u32(w.at(file->expected_size));
        if (strings >= 4)
            pe_end_max(&file->expected_size, file->expected_size + strings);
    } else if (!w.before(file->expected_size)) {
        return DC_CONTINUE;
    }
    file->block_check = block_check_expected_size;
    return block_check_expected_size(buffer, buffer_size, file);
}

// A DOS image followed by an i386 object header (4C 01): the only DOS programs told
// apart from any "MZ" in data.
static int exe_dos_check(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *new_file)
{
    uint16_t last_page = 0, pages = 0, min_extra = 0, max_extra = 0;
    if (!read_u16(buffer, buffer_size, 2, &last_page) || !read_u16(buffer, buffer_size, 4, &pages) ||
        !read_u16(buffer, buffer_size, 10, &min_extra) || !read_u16(buffer, buffer_size, 12, &max_extra))
        return 0;
    if (last_page > 512 || pages == 0 || max_extra < min_extra)
        return 0;
    uint64_t image_end = uint64_t{pages} * 512;
    if (last_page != 0)
        image_end = image_end - 512 + last_page;
    static const uint8_t i386[] = {0x4C, 0x01};
    if (image_end + 1 >= buffer_size || !bytes_at(buffer, buffer_size, image_end, i386, sizeof(i386)))
        return 0;
    return format_accept(new_file, "exe");
}

int header_check_exe(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint32_t L = 0;
    if (!read_u32(buffer, buffer_size, 60, &L))
        return 0;
    if (L != 0 && buffer_size >= 24 && L <= buffer_size - 24u) {
        if (buffer[L] == 'N' && buffer[L + 1] == 'E')
            return format_accept(new_file, "exe");
        if (buffer[L] == 'P' && buffer[L + 1] == 'E') {
            const uint16_t characteristics = load_u16(buffer + L + 22);
            if ((characteristics & 0x2002) == 0)
                return 0;
            uint64_t strings_pending = 0;
            format_accept_sized(new_file, (characteristics & 0x2000) != 0 ? "dll" : "exe", &format_exe,
                                pe_image_end(buffer, buffer_size, L, &strings_pending));
            if (strings_pending != 0)
                new_file->block_check = block_check_pe_strings;
            new_file->time = load_u32(buffer + L + 8);
            new_file->rename = rename_exe;
            return 1;
        }
    }
    return exe_dos_check(buffer, buffer_size, new_file);
}

void register_signatures_exe(format_stat_t *stat)
{
    register_signature(0, exe_magic, sizeof(exe_magic), header_check_exe, stat);
}

const format_desc_t format_exe = {
    "exe",
    "MS Windows executable",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_exe};
